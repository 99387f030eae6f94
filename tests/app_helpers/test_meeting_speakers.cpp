#include "platform/meeting_speakers.h"

#include "api/models/meeting_models.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_meeting_speakers {

DiarizedSegment segment(const char* source, const char* speaker, const char* displayName = "") {
    DiarizedSegment s;
    s.source = QString::fromUtf8(source);
    s.speaker = QString::fromUtf8(speaker);
    s.displayName = QString::fromUtf8(displayName);
    return s;
}

TEST(MeetingSpeakers, NormalisesSpeakerIds) {
    const struct {
        const char* speaker;
        const char* expected;
    } cases[] = {
        {"speaker_3", "speaker_3"},      {"  speaker_12 ", "speaker_12"}, {"Speaker-3", "speaker_3"},
        {"SPEAKER_07", "speaker_07"},    {"speaker2", "speaker_2"},       {"main speaker_5 (far)", "speaker_5"},
        {"A", "speaker_0"},              {"B", "speaker_1"},              {"C", "speaker_2"},
        {"Z", "speaker_25"},             {" B ", "speaker_1"},            {"b", "b"},
        {"AB", "AB"},                    {"speaker 4", "speaker 4"},      {"Alice", "Alice"},
        {"", "speaker_0"},               {"   ", "speaker_0"},            {"speaker_", "speaker_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeMeetingSpeakerId(QString::fromUtf8(c.speaker)), QString::fromUtf8(c.expected)) << c.speaker;
}

TEST(MeetingSpeakers, KeyIsSourceAndSpeaker) {
    EXPECT_EQ(meetingSpeakerKey(segment(" system ", "Speaker-1")), QStringLiteral("system:speaker_1"));
    EXPECT_EQ(meetingSpeakerKey(segment("", "C")), QStringLiteral("unknown:speaker_2"));
    EXPECT_EQ(meetingSpeakerKey(segment("mic", "")), QStringLiteral("mic:speaker_0"));
}

struct MapCase {
    const char* name;
    std::vector<DiarizedSegment> segments;
    QHash<QString, QString> expected;
};

class SpeakerDisplayMap : public testing::TestWithParam<MapCase> {};

TEST_P(SpeakerDisplayMap, NamesInOrder) {
    EXPECT_EQ(meetingSpeakerDisplayMap(GetParam().segments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeakerDisplayMap,
    testing::Values(
        MapCase{"empty", {}, {}},
        MapCase{"micSpeakerZeroIsYouWhereverItAppears",
                {segment("mic", "speaker_1"), segment("system", "speaker_0"), segment("mic", "speaker_0")},
                {{"mic:speaker_0", "You"}, {"mic:speaker_1", "Speaker 2"}, {"system:speaker_0", "Speaker 3"}}},
        MapCase{"firstMicVoiceIsYouWithoutSpeakerZero",
                {segment("system", "A"), segment("mic", "speaker_4"), segment("mic", "speaker_2"), segment("system", "B")},
                {{"mic:speaker_4", "You"}, {"mic:speaker_2", "Speaker 2"}, {"system:speaker_0", "Speaker 3"},
                 {"system:speaker_1", "Speaker 4"}}},
        MapCase{"noMicrophone",
                {segment("system", "speaker_1"), segment("", "speaker_1"), segment("system", "speaker_0")},
                {{"system:speaker_1", "Speaker 2"}, {"unknown:speaker_1", "Speaker 3"}, {"system:speaker_0", "Speaker 4"}}},
        MapCase{"repeatsCountOnce",
                {segment("mic", "speaker_0"), segment("system", "speaker_0"), segment("mic", "Speaker-0"),
                 segment("system", "speaker_0"), segment("system", "speaker_1")},
                {{"mic:speaker_0", "You"}, {"system:speaker_0", "Speaker 2"}, {"system:speaker_1", "Speaker 3"}}}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST(MeetingSpeakers, DisplayNamePrefersOwnNameThenMapThenId) {
    const QHash<QString, QString> map = {{"mic:speaker_0", "You"}, {"system:speaker_1", "Speaker 2"}};
    const struct {
        DiarizedSegment segment;
        const char* expected;
    } cases[] = {
        {segment("system", "speaker_1", "  Dana  "), "Dana"},
        {segment("mic", "A", "   "), "You"},
        {segment("system", "Speaker-1"), "Speaker 2"},
        {segment("system", " guest "), "guest"},
        {segment("system", "speaker_9"), "speaker_9"},
        {segment("system", "  "), "Speaker 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(meetingSpeakerDisplayName(c.segment, map), QLatin1String(c.expected)) << c.expected;
}

}  // namespace
}  // namespace tamvo
