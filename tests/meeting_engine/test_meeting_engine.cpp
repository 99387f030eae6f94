#include "meeting_fixture.h"

#include "os/linux/ffmpeg_audio_file.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tamvo {
namespace test_meeting_engine {

using test::MeetingFixture;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

class MeetingEngineTest : public MeetingFixture {};

TEST_F(MeetingEngineTest, AWholeMeetingReachesTheProductLayerWithItsFields) {
    meetingDefaults.apply(EncodableMap{{QStringLiteral("summaryInstructions"), QStringLiteral("List decisions")},
                                       {QStringLiteral("spokenLanguageHint"), QStringLiteral("de")}});
    // What the tray sees of the meeting each time it is told of a change.
    QList<bool> changes;
    engine->onChanged = [this, &changes] { changes << engine->isActive(); };
    startMeeting();
    EXPECT_TRUE(engine->isActive());
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_TRUE(changes.first()) << "the tray hears of the start";
    EXPECT_EQ(engine->phase(), "recording");
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Meeting · recording")}));
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "recording");
    EXPECT_EQ(panel().getString(QStringLiteral("meetingType")), "general");
    EXPECT_TRUE(panel().getBool(QStringLiteral("systemAudio")));

    record(10000);
    panelAction(QStringLiteral("bookmark"));
    panelAction(QStringLiteral("settings"), EncodableMap{{QStringLiteral("meetingType"), QStringLiteral("standup")},
                                                         {QStringLiteral("summaryLanguage"), QStringLiteral("en")}});
    panelAction(QStringLiteral("pause"));
    EXPECT_EQ(engine->phase(), "paused");
    record(3000);
    panelAction(QStringLiteral("pause"));
    EXPECT_EQ(engine->phase(), "recording");
    record(5000);
    EXPECT_EQ(engine->durationSeconds(), 15);

    const QString mic = *recorder->micPath();
    const QString system = *recorder->systemPath();
    panelAction(QStringLiteral("finish"));
    const auto request = lastRequest();
    ASSERT_TRUE(request);
    // Kept before it goes, and sent from there with its key.
    const QString sentMic = request->getString(QStringLiteral("audioPath"));
    EXPECT_TRUE(sentMic.startsWith(keptPath() + u'/')) << sentMic.toStdString();
    EXPECT_EQ(QFileInfo(sentMic).fileName(), QFileInfo(mic).fileName());
    EXPECT_EQ(QFileInfo(request->getString(QStringLiteral("systemAudioPath"))).fileName(), QFileInfo(system).fileName());
    EXPECT_EQ(QFileInfo(request->getString(QStringLiteral("systemAudioPath"))).absolutePath(), QFileInfo(sentMic).absolutePath());
    EXPECT_EQ(request->getString(QStringLiteral("idempotencyKey")), QFileInfo(sentMic).absoluteDir().dirName());
    EXPECT_EQ(request->getString(QStringLiteral("meetingType")), "standup");
    EXPECT_EQ(request->getString(QStringLiteral("summaryLanguage")), "en");
    EXPECT_EQ(request->getString(QStringLiteral("summaryInstructions")), "List decisions");
    EXPECT_EQ(request->getString(QStringLiteral("spokenLanguageHint")), "de");
    EXPECT_EQ(request->getInt(QStringLiteral("durationSeconds")), 15);
    EXPECT_EQ(request->getList(QStringLiteral("bookmarks")), (EncodableList{EncodableValue(10.0)}));
    // The panel's choice was for this meeting only.
    EXPECT_EQ(meetingDefaults.meetingType(), "general");

    EXPECT_EQ(engine->phase(), "done");
    // Over the moment its summary is stored: the tray offers a new meeting at once.
    EXPECT_FALSE(engine->isActive());
    EXPECT_EQ(changes.last(), false) << "the tray hears that the meeting is over with its summary";
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "success");
    EXPECT_EQ(panel().getString(QStringLiteral("statusText")), "Summary ready");
    EXPECT_FALSE(QFileInfo::exists(mic));
    EXPECT_FALSE(QFileInfo::exists(system));
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Meeting · recording"), QStringLiteral("Meeting · summarizing"),
                                  QStringLiteral("Meeting summary ready")}));
    run(1100);
    EXPECT_TRUE(panelVisible()) << "the panel shows \"Summary ready\" for a moment";
    changes.clear();
    run(200);
    EXPECT_TRUE(changes.isEmpty()) << "the panel's closing changes nothing the tray shows";
    EXPECT_EQ(engine->phase(), "idle");
    EXPECT_FALSE(panelVisible());
    engine->onChanged = nullptr;
}

TEST_F(MeetingEngineTest, ANewMeetingStartsWhileTheLastOneStillShowsItsSummary) {
    startMeeting();
    record(3000);
    engine->finishMeeting();
    settle();
    ASSERT_EQ(engine->phase(), "done");
    ASSERT_TRUE(panelVisible());
    startMeeting();
    EXPECT_TRUE(engine->isActive());
    EXPECT_EQ(engine->phase(), "recording");
    EXPECT_FALSE(notes.contains(QStringLiteral("Meeting discarded")));
    // The first meeting's summary display ends without touching the second meeting's panel.
    run(2000);
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "recording");
    EXPECT_EQ(engine->phase(), "recording");
}

// Asked for a meeting with no microphone connected, the bar says so, with nothing recording and
// nothing to retry; its close puts it away. A meeting on the bar keeps it.
TEST_F(MeetingEngineTest, WithoutAMicrophoneTheBarSaysSo) {
    engine->tellNoMicrophone();
    ASSERT_TRUE(panelVisible());
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "error");
    EXPECT_EQ(panel().getString(QStringLiteral("statusText")), MeetingEngine::noMicrophoneMessage);
    EXPECT_FALSE(panel().getBool(QStringLiteral("canRetry")));
    EXPECT_FALSE(engine->isActive());
    panelAction(QStringLiteral("pause"));
    panelAction(QStringLiteral("finish"));
    EXPECT_FALSE(engine->isActive());
    panelAction(QStringLiteral("dismiss"));
    settle();
    EXPECT_FALSE(panelVisible());

    startMeeting();
    engine->tellNoMicrophone();
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "recording");
    EXPECT_TRUE(engine->isActive());
}

// A microphone unplugged since the check last heard from the sound server: the recorder finds no
// device, and the bar says so as the tray's Record meeting does when the check knows.
TEST_F(MeetingEngineTest, AMicrophoneGoneSinceTheCheckIsSaidOnTheBar) {
    microphone->setDeviceName(std::nullopt);
    microphone->failStarts(1, os::AudioInputError{os::AudioInputError::Code::noInputDevice, {}});
    engine->startMeeting();
    settle();
    ASSERT_TRUE(panelVisible());
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "error");
    EXPECT_EQ(panel().getString(QStringLiteral("statusText")), MeetingEngine::noMicrophoneMessage);
    EXPECT_FALSE(engine->isActive());
}

TEST_F(MeetingEngineTest, OptionalFieldsAreLeftOutWhenEmpty) {
    systemAudio->setStartOutcome(os::SystemAudioStart{os::SystemAudioStart::Outcome::noSource, std::nullopt});
    startMeeting();
    record(2000);
    engine->finishMeeting();
    settle();
    const auto request = lastRequest();
    ASSERT_TRUE(request);
    for (const char* key : {"systemAudioPath", "summaryInstructions", "spokenLanguageHint", "bookmarks"})
        EXPECT_FALSE(request->contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(request->getString(QStringLiteral("meetingType")), "general");
    EXPECT_EQ(request->getString(QStringLiteral("summaryLanguage")), "same_as_meeting");
}

struct GateCase {
    const char* name;
    bool gateOpen;
    bool formRecording;
    bool alreadyRecording;
    int deskShown;
};

class MeetingGates : public MeetingFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(MeetingGates, AClosedGateStartsNothing) {
    const GateCase& c = GetParam();
    gateOpen = c.gateOpen;
    formRecording = c.formRecording;
    if (c.alreadyRecording) {
        test::run(recorder->startRecording());
        settle();
    }
    const int startsBefore = microphone->startCount();
    startMeeting();
    EXPECT_FALSE(engine->isActive());
    EXPECT_EQ(engine->phase(), "idle");
    EXPECT_EQ(microphone->startCount(), startsBefore);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_EQ(deskShown, c.deskShown);
    EXPECT_FALSE(panelVisible());
}

INSTANTIATE_TEST_SUITE_P(Gates, MeetingGates,
                         ::testing::Values(GateCase{"captureNotAllowed", false, false, false, 1},
                                           GateCase{"formRecording", true, true, false, 0},
                                           GateCase{"recorderBusy", true, false, true, 0}),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST_F(MeetingEngineTest, ASecondStartDuringAMeetingDoesNothing) {
    startMeeting();
    const QString mic = *recorder->micPath();
    notes.clear();
    startMeeting();
    EXPECT_EQ(*recorder->micPath(), mic);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_EQ(microphone->startCount(), 1);
}

TEST_F(MeetingEngineTest, MicrophoneRefusedInTheTaskOpensItsSettings) {
    permissions.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied);
    const test::LogTail log;
    startMeeting();
    EXPECT_FALSE(engine->isActive());
    EXPECT_EQ(deskShown, 1);
    EXPECT_EQ(permissions.openedPanes(), (QList<os::PrivacyPane>{os::PrivacyPane::microphone}));
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Microphone permission required for Meeting")}));
    EXPECT_EQ(log.matching(QStringLiteral("mic permission denied")).size(), 1);
    EXPECT_EQ(microphone->startCount(), 0);
}

TEST_F(MeetingEngineTest, ARecorderThatCannotStartChangesNothing) {
    microphone->failStarts(1);
    startMeeting();
    EXPECT_FALSE(engine->isActive());
    EXPECT_EQ(engine->phase(), "idle");
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Could not start meeting recording")}));
}

// A hand-off the backend refused keeps the meeting (never only in memory), lets a new meeting
// start, and the panel's Retry sends it again.
TEST_F(MeetingEngineTest, AFailedHandOffIsKeptAndRetried) {
    product->errorMessage = QStringLiteral("Upload failed");
    startMeeting();
    record(2000);
    const QString mic = *recorder->micPath();
    const QString recordings = QFileInfo(mic).absolutePath();
    engine->finishMeeting();
    settle();
    EXPECT_EQ(engine->phase(), "error");
    EXPECT_FALSE(engine->isActive()) << "a new meeting may start while this one waits";
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "error");
    const QString text = panel().getString(QStringLiteral("statusText"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Upload failed"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Retry"))) << text.toStdString();
    EXPECT_TRUE(panel().getBool(QStringLiteral("canRetry")));
    EXPECT_EQ(notes.back(), "Meeting summary failed");
    EXPECT_FALSE(engine->resending()) << "a refusal is not sent again by itself";
    const QString keptMic = keptFile(QFileInfo(mic).fileName());
    EXPECT_TRUE(QFileInfo::exists(keptMic));
    EXPECT_FALSE(QFileInfo::exists(mic));
    EXPECT_TRUE(QDir(recordings).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());

    // Nothing records: pause must not pretend to pause, finish finds nothing.
    panelAction(QStringLiteral("pause"));
    EXPECT_EQ(engine->phase(), "error");
    panelAction(QStringLiteral("finish"));
    EXPECT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 1u);

    product->errorMessage.reset();
    panelAction(QStringLiteral("retry"));
    ASSERT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 2u);
    EXPECT_EQ(lastRequest()->getString(QStringLiteral("audioPath")), keptMic);
    EXPECT_EQ(lastRequest()->getInt(QStringLiteral("durationSeconds")), 2);
    EXPECT_EQ(notes.back(), "Meeting summary ready");
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "success");
    EXPECT_TRUE(keptFiles().isEmpty()) << keptFiles().join(u' ').toStdString();
    run(1300);
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(engine->phase(), "idle");
}

// With the backend out of reach the kept meeting goes by itself once it answers, exactly once, and
// a new meeting records meanwhile.
TEST_F(MeetingEngineTest, AMeetingTheBackendCouldNotTakeGoesByItselfOnceItAnswers) {
    product->errorMessage = QStringLiteral("Cannot reach the server.");
    product->errorCode = QStringLiteral("unreachable");
    startMeeting();
    record(3000);
    engine->finishMeeting();
    settle();
    ASSERT_EQ(engine->phase(), "error");
    EXPECT_TRUE(engine->resending());
    EXPECT_TRUE(panel().getString(QStringLiteral("statusText")).contains(QStringLiteral("once the server answers")));
    ASSERT_EQ(keptFiles().size(), 3u) << keptFiles().join(u' ').toStdString();

    // Tried again every few seconds, quietly.
    notes.clear();
    run(static_cast<int>(MeetingEngine::resendInterval.count()) * 2 + 100);
    EXPECT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 3u);
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'|').toStdString();
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "error");

    clock.advance(std::chrono::seconds(1));
    startMeeting();
    ASSERT_TRUE(engine->isActive());
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "recording");

    product->errorMessage.reset();
    run(static_cast<int>(MeetingEngine::resendInterval.count()) + 100);
    EXPECT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 4u);
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_FALSE(engine->resending());
    EXPECT_EQ(notes.back(), "Meeting summary ready");
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "recording") << "the new meeting keeps its panel";
    run(static_cast<int>(MeetingEngine::resendInterval.count()) * 2);
    EXPECT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 4u) << "sent once";
}

// Long out of reach, the backend is asked less often.
TEST_F(MeetingEngineTest, ABackendLongOutOfReachIsAskedLessOften) {
    product->errorMessage = QStringLiteral("Cannot reach the server.");
    product->errorCode = QStringLiteral("unreachable");
    startMeeting();
    record(2000);
    engine->finishMeeting();
    settle();
    ASSERT_TRUE(engine->resending());
    const auto attempts = [&] { return product->argumentsOf(QStringLiteral("runMeetingSession")).size(); };
    clock.advance(MeetingEngine::slowResendAfter);
    settle();
    run(static_cast<int>(MeetingEngine::resendInterval.count()) + 100);
    const size_t before = attempts();
    run(static_cast<int>(MeetingEngine::slowResendInterval.count()) - 200);
    EXPECT_LE(attempts(), before + 1) << "at most one try within the slower interval";
    run(static_cast<int>(MeetingEngine::slowResendInterval.count()) + 200);
    EXPECT_GE(attempts(), before + 1) << "still tried";
    EXPECT_TRUE(engine->resending());
}

// A recorded meeting that has not reached the backend is thrown away only on the user's word.
TEST_F(MeetingEngineTest, AKeptMeetingIsDiscardedOnlyAfterAQuestion) {
    std::vector<std::pair<int64_t, std::function<void(bool)>>> questions;
    engine->confirmDiscardKept = [&questions](int64_t seconds, std::function<void(bool)> answer) {
        questions.emplace_back(seconds, std::move(answer));
    };
    product->errorMessage = QStringLiteral("Upload failed");
    const auto failOne = [this] {
        startMeeting();
        record(4000);
        engine->finishMeeting();
        settle();
        clock.advance(std::chrono::seconds(1));
    };
    failOne();
    // The channel's cancel (or capture switched off) leaves it alone.
    engine->cancelMeeting();
    EXPECT_EQ(keptFiles().size(), 3u);
    EXPECT_FALSE(notes.contains(QStringLiteral("Meeting discarded")));

    failOne();
    panelAction(QStringLiteral("dismiss"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].first, 4);
    EXPECT_EQ(keptFiles().size(), 6u);
    questions[0].second(false);
    EXPECT_FALSE(panelVisible()) << "keeping it closes the panel";
    EXPECT_EQ(keptFiles().size(), 6u);
    EXPECT_EQ(notes.back(), "Meeting kept · it is sent once the server answers");

    failOne();
    const QStringList before = keptFiles();
    panelAction(QStringLiteral("dismiss"));
    ASSERT_EQ(questions.size(), 2u);
    questions[1].second(true);
    EXPECT_EQ(keptFiles().size(), 6u) << "only the meeting the panel showed went";
    EXPECT_EQ(notes.back(), "Meeting discarded");
    EXPECT_FALSE(panelVisible());
    EXPECT_EQ(engine->phase(), "idle");
}

TEST_F(MeetingEngineTest, AnUnreadableRecordingFailsBeforeAnyUpload) {
    startMeeting();
    record(1000);
    QFile::remove(*recorder->micPath());
    engine->finishMeeting();
    settle();
    EXPECT_EQ(engine->phase(), "error");
    EXPECT_TRUE(product->argumentsOf(QStringLiteral("runMeetingSession")).empty());
    EXPECT_EQ(panel().getString(QStringLiteral("statusText")), "The meeting recording could not be read.");
}

TEST_F(MeetingEngineTest, CancelDuringTheHandOffLeavesTheUploadAlone) {
    product->hold = true;
    startMeeting();
    record(2000);
    const QString firstMic = *recorder->micPath();
    engine->finishMeeting();
    settle();
    ASSERT_EQ(product->held().size(), 1u);
    EXPECT_EQ(engine->phase(), "processing");

    engine->cancelMeeting();
    // It cannot be called back: the user is told what really happens.
    EXPECT_EQ(notes.back(), "The meeting was already sent; its summary is still being made.");
    EXPECT_FALSE(engine->isActive());
    EXPECT_FALSE(panelVisible());
    const QString firstKept = keptFile(QFileInfo(firstMic).fileName());
    EXPECT_TRUE(QFileInfo::exists(firstKept)) << "the upload's file was deleted";

    // A new meeting starts before the first hand-off answers.
    clock.advance(std::chrono::seconds(2));
    startMeeting();
    ASSERT_TRUE(engine->isActive());
    const QString secondMic = *recorder->micPath();
    ASSERT_NE(secondMic, firstMic);

    product->held().front().success(EncodableMap{{QStringLiteral("id"), QStringLiteral("m-9")}});
    product->held().clear();
    settle();
    EXPECT_EQ(notes.back(), "Meeting summary ready");
    run(1500);
    EXPECT_FALSE(QFileInfo::exists(firstKept));
    EXPECT_TRUE(QFileInfo::exists(secondMic));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(engine->isActive());
    EXPECT_EQ(engine->phase(), "recording");
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "recording");
}

TEST_F(MeetingEngineTest, EscapeWhileSummarizingOnlyHides) {
    product->hold = true;
    startMeeting();
    record(1000);
    engine->finishMeeting();
    settle();
    for (const char* action : {"pause", "bookmark", "finish"}) panelAction(QString::fromLatin1(action));
    EXPECT_EQ(engine->phase(), "processing");
    panelAction(QStringLiteral("dismiss"));
    EXPECT_FALSE(panelVisible());
    EXPECT_TRUE(engine->isActive());
    product->held().front().success(EncodableMap{});
    product->held().clear();
    settle();
    EXPECT_EQ(notes.back(), "Meeting summary ready");
    run(1300);
    EXPECT_EQ(engine->phase(), "idle");
    EXPECT_FALSE(engine->isActive());
}

TEST_F(MeetingEngineTest, SettingsTakeOnlyAllowedValues) {
    startMeeting();
    struct Case {
        QString type;
        QString language;
        QString shownType;
        QString shownLanguage;
    };
    for (const Case& c : {Case{"retro", "fr", "general", "same_as_meeting"}, Case{"client_call", "ar", "client_call", "ar"},
                          Case{"", "xx", "client_call", "ar"}, Case{"brainstorming", "en", "brainstorming", "en"}}) {
        panelAction(QStringLiteral("settings"),
                    EncodableMap{{QStringLiteral("meetingType"), c.type}, {QStringLiteral("summaryLanguage"), c.language}});
        EXPECT_EQ(panel().getString(QStringLiteral("meetingType")), c.shownType) << c.type.toStdString();
        EXPECT_EQ(panel().getString(QStringLiteral("summaryLanguage")), c.shownLanguage) << c.language.toStdString();
    }
    EXPECT_EQ(defaults.stringValue(MeetingDefaultsSettings::meetingTypeKey), std::nullopt);
}

TEST_F(MeetingEngineTest, ThePanelFollowsTheRecorderAtMostEvery150Milliseconds) {
    startMeeting();
    const int64_t revision = panel().getInt(QStringLiteral("revision"));
    record(10, 0.1f, 0.0f);
    EXPECT_EQ(panel().getDouble(QStringLiteral("micLevel")), 0.0) << "published before the throttle ran out";
    run(150);
    EXPECT_NEAR(panel().getDouble(QStringLiteral("micLevel")), 0.5, 1e-4);
    run(1000);
    EXPECT_EQ(panel().getInt(QStringLiteral("seconds")), 1);
    // Only levels and the clock changed: the revision stays.
    EXPECT_EQ(panel().getInt(QStringLiteral("revision")), revision);
}

TEST_F(MeetingEngineTest, CancelWithNothingRunningTellsNothing) {
    // Quitting cancels the meeting whether or not one runs.
    engine->cancelMeeting();
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'|').toStdString();
    EXPECT_FALSE(engine->isActive());
    EXPECT_EQ(engine->phase(), "idle");

    // A running meeting is discarded with its note.
    startMeeting();
    notes.clear();
    engine->cancelMeeting();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Meeting discarded")}));
}

TEST_F(MeetingEngineTest, CancelDuringRecordingDeletesBothFiles) {
    startMeeting();
    record(1000);
    const QString mic = *recorder->micPath();
    const QString system = *recorder->systemPath();
    engine->cancelMeeting();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(QFileInfo::exists(mic));
    EXPECT_FALSE(QFileInfo::exists(system));
    EXPECT_FALSE(panelVisible());
}

TEST_F(MeetingEngineTest, LosingTheSystemAudioIsShownAndTheMeetingGoesOn) {
    startMeeting();
    record(1000);
    EXPECT_TRUE(panel().getBool(QStringLiteral("systemAudio")));
    systemAudio->breakOff(QStringLiteral("gone"));
    settle();
    run(200);
    EXPECT_EQ(notes.back(), "Meeting · system audio lost, recording the microphone only");
    EXPECT_FALSE(panel().getBool(QStringLiteral("systemAudio")));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(engine->phase(), "recording");
}

// Dismissing the panel (its Esc or close button) or the tray's Cancel asks before a recording of
// more than a few seconds is thrown away; a short one goes at once.
TEST_F(MeetingEngineTest, DiscardingALongRecordingAsksFirst) {
    std::vector<std::pair<int64_t, std::function<void(bool)>>> questions;
    engine->confirmDiscard = [&questions](int64_t seconds, std::function<void(bool)> answer) {
        questions.emplace_back(seconds, std::move(answer));
    };

    startMeeting();
    record(3000);
    panelAction(QStringLiteral("dismiss"));
    EXPECT_TRUE(questions.empty()) << "three seconds go without a question";
    EXPECT_FALSE(engine->isActive());
    EXPECT_EQ(notes.back(), "Meeting discarded");

    clock.advance(std::chrono::seconds(2));
    startMeeting();
    record(8000);
    const QString mic = *recorder->micPath();
    panelAction(QStringLiteral("dismiss"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].first, 8);
    EXPECT_TRUE(engine->askingToDiscard());
    EXPECT_TRUE(recorder->isRecording()) << "the recording goes on while the question is open";
    engine->cancelFromUser();
    EXPECT_EQ(questions.size(), 1u) << "one question at a time";

    questions[0].second(false);
    EXPECT_FALSE(engine->askingToDiscard());
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(engine->phase(), "recording");
    EXPECT_TRUE(QFileInfo::exists(mic));

    engine->cancelFromUser();
    ASSERT_EQ(questions.size(), 2u);
    questions[1].second(true);
    EXPECT_FALSE(engine->isActive());
    EXPECT_FALSE(QFileInfo::exists(mic));
    EXPECT_EQ(notes.back(), "Meeting discarded");
}

TEST_F(MeetingEngineTest, AnAnswerAfterTheMeetingEndedChangesNothing) {
    std::function<void(bool)> pending;
    engine->confirmDiscard = [&pending](int64_t, std::function<void(bool)> answer) { pending = std::move(answer); };
    startMeeting();
    record(7000);
    engine->cancelFromUser();
    ASSERT_TRUE(pending);
    engine->finishMeeting();
    settle();
    ASSERT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 1u);
    notes.clear();
    pending(true);
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'|').toStdString();
    EXPECT_EQ(engine->phase(), "done");
}

TEST_F(MeetingEngineTest, QuitKeepsARunningMeetingAndTheNextStartHandsItOver) {
    meetingDefaults.apply(EncodableMap{{QStringLiteral("summaryInstructions"), QStringLiteral("Decisions only")}});
    startMeeting();
    record(6000);
    panelAction(QStringLiteral("settings"), EncodableMap{{QStringLiteral("meetingType"), QStringLiteral("standup")}});
    panelAction(QStringLiteral("bookmark"));
    record(1000);
    const QString mic = *recorder->micPath();
    notes.clear();

    engine->keepOnQuit();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(engine->isActive());
    EXPECT_FALSE(panelVisible());
    EXPECT_TRUE(notes.isEmpty()) << "nothing was discarded: " << notes.join(u'|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(mic)) << "moved out of the temporary folder";
    const QString keptMic = keptFile(QFileInfo(mic).fileName());
    EXPECT_TRUE(QFileInfo::exists(keptMic));
    EXPECT_EQ(QFileInfo(keptMic).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions{});
    EXPECT_TRUE(product->argumentsOf(QStringLiteral("runMeetingSession")).empty());

    // The next start: the first hand-off finds the backend away and keeps it, the second sends it.
    product->errorMessage = QStringLiteral("offline");
    product->errorCode = QStringLiteral("unreachable");
    test::run(engine->uploadKeptMeetings());
    settle();
    EXPECT_TRUE(QFileInfo::exists(keptMic));
    product->errorMessage.reset();
    test::run(engine->uploadKeptMeetings());
    settle();
    const auto request = lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->getString(QStringLiteral("audioPath")), keptMic);
    EXPECT_EQ(request->getString(QStringLiteral("meetingType")), "standup");
    EXPECT_EQ(request->getString(QStringLiteral("summaryInstructions")), "Decisions only");
    EXPECT_EQ(request->getInt(QStringLiteral("durationSeconds")), 7);
    EXPECT_EQ(request->getList(QStringLiteral("bookmarks")), (EncodableList{EncodableValue(6.0)}));
    EXPECT_FALSE(QFileInfo::exists(keptMic));
    EXPECT_TRUE(QDir(keptPath()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(notes.back(), "Meeting summary ready");

    // Nothing more to send.
    test::run(engine->uploadKeptMeetings());
    EXPECT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 2u);
}

TEST_F(MeetingEngineTest, QuitDuringTheHandOffKeepsTheFilesFromTheLateAnswer) {
    product->hold = true;
    startMeeting();
    record(3000);
    const QString mic = *recorder->micPath();
    engine->finishMeeting();
    settle();
    ASSERT_EQ(product->held().size(), 1u);
    engine->keepOnQuit();
    const QString keptMic = keptFile(QFileInfo(mic).fileName());
    EXPECT_TRUE(QFileInfo::exists(keptMic));
    product->held().front().error(QStringLiteral("gone"), QStringLiteral("The app quit"));
    product->held().clear();
    settle();
    EXPECT_TRUE(QFileInfo::exists(keptMic));
    EXPECT_EQ(engine->phase(), "idle");
}

// The cancel of a meeting on its way only hid it: should the hand-off fail, the meeting is kept.
TEST_F(MeetingEngineTest, AHandOffThatFailsAfterACancelKeepsTheMeeting) {
    product->hold = true;
    startMeeting();
    record(2000);
    engine->finishMeeting();
    settle();
    engine->cancelMeeting();
    product->held().front().error(QStringLiteral("unreachable"), QStringLiteral("Cannot reach the server."));
    product->held().clear();
    settle();
    EXPECT_EQ(keptFiles().size(), 3u) << keptFiles().join(u' ').toStdString();
    EXPECT_EQ(notes.back(), "Meeting summary failed");
    EXPECT_TRUE(engine->resending());
    EXPECT_FALSE(panelVisible());
}

// While a meeting records, a description beside its files says what they are, a few seconds behind
// at most: a recording a crash left is taken up and sent at the next start, with its choices.
TEST_F(MeetingEngineTest, ARecordingLeftByACrashIsSentAtTheNextStart) {
    startMeeting();
    record(3000);
    panelAction(QStringLiteral("settings"), EncodableMap{{QStringLiteral("meetingType"), QStringLiteral("standup")}});
    panelAction(QStringLiteral("bookmark"));
    record(6000);
    const QString mic = *recorder->micPath();
    const QString system = *recorder->systemPath();
    const QString description = QFileInfo(mic).absolutePath() + QLatin1Char('/') + QFileInfo(mic).completeBaseName() +
                                QStringLiteral(".json");
    QFile progress(description);
    ASSERT_TRUE(progress.open(QIODevice::ReadOnly));
    const QByteArray written = progress.readAll();
    EXPECT_TRUE(written.contains("\"standup\"")) << written.constData();
    // Written at the bookmark and every five seconds: nine seconds recorded, eight described.
    EXPECT_TRUE(written.contains("\"durationSeconds\":8")) << written.constData();
    EXPECT_TRUE(written.contains("\"bookmarks\":[3]")) << written.constData();
    EXPECT_EQ(progress.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions{});

    // The process dies: nothing of the engine runs, the files stay as they are.
    recorder->stopAndCleanUp();
    recorder->dropFiles();
    makeEngine();
    test::run(engine->uploadKeptMeetings());
    settle();
    const auto request = lastRequest();
    ASSERT_TRUE(request);
    // Taken up under the key and account it was recorded with.
    const QString sentMic = request->getString(QStringLiteral("audioPath"));
    EXPECT_EQ(sentMic, keptPath() + u'/' + request->getString(QStringLiteral("idempotencyKey")) + u'/' + QFileInfo(mic).fileName());
    EXPECT_TRUE(written.contains(request->getString(QStringLiteral("idempotencyKey")).toUtf8())) << written.constData();
    EXPECT_EQ(request->getString(QStringLiteral("systemAudioPath")), QFileInfo(sentMic).absolutePath() + u'/' + QFileInfo(system).fileName());
    EXPECT_EQ(request->getString(QStringLiteral("meetingType")), "standup");
    EXPECT_EQ(request->getInt(QStringLiteral("durationSeconds")), 8);
    EXPECT_EQ(request->getList(QStringLiteral("bookmarks")), (EncodableList{EncodableValue(3.0)}));
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(mic));
    EXPECT_FALSE(QFileInfo::exists(description));
}

// The recording being made is not a leftover.
TEST_F(MeetingEngineTest, TheRunningRecordingIsNeverTakenUp) {
    startMeeting();
    record(2000);
    test::run(engine->uploadKeptMeetings());
    EXPECT_TRUE(product->argumentsOf(QStringLiteral("runMeetingSession")).empty());
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(QFileInfo::exists(*recorder->micPath()));
}

TEST_F(MeetingEngineTest, AKeptDescriptionNeverPointsOutsideItsFolder) {
    QDir().mkpath(legacyPath());
    const QString outside = folder.path() + QStringLiteral("/secret.m4a");
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("audio");
    secret.close();
    for (const char* name : {"../secret.m4a", "/etc/passwd", ""}) {
        QFile description(legacyPath() + QStringLiteral("/bad.json"));
        ASSERT_TRUE(description.open(QIODevice::WriteOnly));
        description.write(QStringLiteral("{\"mic\": \"%1\"}").arg(QString::fromLatin1(name)).toUtf8());
        description.close();
        test::run(engine->uploadKeptMeetings());
        EXPECT_TRUE(product->argumentsOf(QStringLiteral("runMeetingSession")).empty()) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// A kept meeting is its account's: another account signed in sends none of it, and it goes once
// its own account is back on its own backend.
TEST_F(MeetingEngineTest, AKeptMeetingGoesOnlyForItsOwnAccountAndBackend) {
    product->errorMessage = QStringLiteral("Cannot reach the server.");
    product->errorCode = QStringLiteral("unreachable");
    startMeeting();
    record(2000);
    engine->finishMeeting();
    settle();
    ASSERT_EQ(engine->waitingMeetings(), 1);
    const auto uploads = [this] { return product->argumentsOf(QStringLiteral("runMeetingSession")).size(); };
    const size_t first = uploads();
    const QString key = lastRequest()->getString(QStringLiteral("idempotencyKey"));
    ASSERT_FALSE(key.isEmpty());
    product->errorMessage.reset();

    const KeptOwner ada = owner;
    for (const KeptOwner& other : {KeptOwner{ada.backend, QStringLiteral("user-bob"), QStringLiteral("sign-in-bob")},
                                   KeptOwner{QStringLiteral("https://api.example.org/api/v1"), ada.account, ada.signIn}, KeptOwner{}}) {
        owner = other;
        test::run(engine->uploadKeptMeetings());
        run(static_cast<int>(MeetingEngine::resendInterval.count()) * 2);
        EXPECT_EQ(uploads(), first) << "sent for " << other.account.toStdString() << " on " << other.backend.toStdString();
        EXPECT_EQ(engine->waitingMeetings(), 0) << "another's meeting is not shown as this one's";
        EXPECT_EQ(keptFiles().size(), 3u);
    }
    // Ada signs in again (a new sign-in of the same account).
    owner = KeptOwner{ada.backend, ada.account, QStringLiteral("sign-in-ada-again")};
    test::run(engine->uploadKeptMeetings());
    settle();
    ASSERT_EQ(uploads(), first + 1);
    EXPECT_EQ(lastRequest()->getString(QStringLiteral("idempotencyKey")), key) << "the same request as the first";
    EXPECT_TRUE(keptFiles().isEmpty());
    EXPECT_EQ(engine->waitingMeetings(), 0);
}

// A meeting that reached the backend is never uploaded again, even when its files could not all
// be removed.
TEST_F(MeetingEngineTest, ADeliveredMeetingWhoseFilesStayIsNotUploadedAgain) {
    product->hold = true;
    startMeeting();
    record(2000);
    engine->finishMeeting();
    settle();
    ASSERT_EQ(product->held().size(), 1u);
    const QString keptMic = lastRequest()->getString(QStringLiteral("audioPath"));
    // Something the app cannot remove sits in the meeting's folder when the answer comes.
    QDir().mkpath(QFileInfo(keptMic).absolutePath() + QStringLiteral("/stuck/inside"));
    product->held().front().success(EncodableMap{{QStringLiteral("id"), QStringLiteral("m-1")}});
    product->held().clear();
    settle();
    EXPECT_EQ(notes.back(), "Meeting summary ready");
    EXPECT_EQ(engine->waitingMeetings(), 0);

    // The next start.
    product->hold = false;
    makeEngine();
    test::run(engine->uploadKeptMeetings());
    run(static_cast<int>(MeetingEngine::resendInterval.count()) * 2);
    EXPECT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 1u);
}

// The backend answers once the meeting is stored; the app follows it until its summary is made, and
// only then says it is ready. A new meeting may start meanwhile.
TEST_F(MeetingEngineTest, AStoredMeetingIsFollowedUntilItsSummaryIsReady) {
    product->answer = EncodableMap{{QStringLiteral("id"), QStringLiteral("m-1")}, {QStringLiteral("status"), QStringLiteral("processing")}};
    product->holdFollow = true;
    startMeeting();
    record(2000);
    engine->finishMeeting();
    settle();
    ASSERT_EQ(product->heldFollows.size(), 1u);
    EXPECT_EQ(product->argumentsOf(QStringLiteral("followMeeting")).back().toMap().getString(QStringLiteral("id")), "m-1");
    EXPECT_TRUE(keptFiles().isEmpty()) << "stored on the backend: nothing is kept to send again";
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "processing");
    EXPECT_EQ(panel().getString(QStringLiteral("statusText")), "Summarizing…");
    EXPECT_FALSE(notes.contains(QStringLiteral("Meeting summary ready")));
    EXPECT_FALSE(engine->isActive()) << "a new meeting may start while the summary is made";

    product->heldFollows.front().success(product->summarized);
    product->heldFollows.clear();
    settle();
    EXPECT_EQ(notes.back(), "Meeting summary ready");
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "success");
    EXPECT_EQ(product->argumentsOf(QStringLiteral("runMeetingSession")).size(), 1u);
}

// A write of the recording that fails is said at once, on the bar and in a note, and the result
// says how much of the meeting was kept.
TEST_F(MeetingEngineTest, AFailedWriteDuringTheMeetingIsSaidAtOnce) {
    // About two seconds of the microphone's buffers reach the file.
    writer->failWritesAfter(200);
    startMeeting();
    record(2500);
    ASSERT_TRUE(recorder->writeError());
    record(1000);
    const QString text = panel().getString(QStringLiteral("statusText"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("The recording could not be written"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("2 seconds of it are kept."))) << text.toStdString();
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "recording");
    EXPECT_TRUE(notes.contains(text)) << "a note as well, for a hidden bar";
    record(2000);
    engine->finishMeeting();
    settle();
    EXPECT_EQ(notes.back(), "Meeting summary ready · 2 seconds of 5 seconds were recorded");
    EXPECT_TRUE(panel().getString(QStringLiteral("statusText")).endsWith(QStringLiteral("2 seconds of 5 seconds were recorded")));
}

// The description beside the recording, which lets the next start take up what a crash left,
// cannot be written any more: said at once, as the meeting goes on.
TEST_F(MeetingEngineTest, ARecordingFolderThatCannotBeWrittenIsSaidAtOnce) {
    startMeeting();
    record(1000);
    const QString mic = *recorder->micPath();
    const QString description = QFileInfo(mic).absolutePath() + u'/' + QFileInfo(mic).completeBaseName() + QStringLiteral(".json");
    // Something that is no file now stands where the description is written.
    QFile::remove(description);
    ASSERT_TRUE(QDir().mkpath(description + QStringLiteral("/in-the-way")));
    record(6000);
    const QString text = panel().getString(QStringLiteral("statusText"));
    EXPECT_EQ(text, "The recording's folder cannot be written: should the app end now, this meeting would be lost.");
    EXPECT_TRUE(notes.contains(text));
    EXPECT_EQ(panel().getString(QStringLiteral("status")), "recording");
    EXPECT_TRUE(recorder->isRecording());
    QDir(description).removeRecursively();
}

// Meetings an earlier version kept in its own folder are taken over and sent, for the account
// signed in.
TEST_F(MeetingEngineTest, MeetingsKeptByAnEarlierVersionAreTakenOverAndSent) {
    QDir().mkpath(legacyPath());
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(legacyPath() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("meeting_5_mic.m4a"), QByteArray(9000, 'a'));
    write(QStringLiteral("meeting_5_system.m4a"), QByteArray(9000, 's'));
    write(QStringLiteral("meeting_5_mic.json"), R"({"mic":"meeting_5_mic.m4a","system":"meeting_5_system.m4a","meetingType":"standup","durationSeconds":42})");
    test::run(engine->uploadKeptMeetings());
    settle();
    const auto request = lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(QFileInfo(request->getString(QStringLiteral("audioPath"))).fileName(), "meeting_5_mic.m4a");
    EXPECT_EQ(request->getString(QStringLiteral("meetingType")), "standup");
    EXPECT_EQ(request->getInt(QStringLiteral("durationSeconds")), 42);
    EXPECT_FALSE(request->getString(QStringLiteral("idempotencyKey")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(legacyPath()));
    EXPECT_TRUE(keptFiles().isEmpty());
}

// The files the product layer receives are real ".m4a" files of the recorded length.
class EncodedMeetingTest : public MeetingFixture {
public:
    EncodedMeetingTest() {
        auto input = std::make_unique<os::FakeAudioInput>();
        microphone = input.get();
        microphone->setInputFormat(os::AudioFormat{micRate, micChannels, os::SampleFormat::float32});
        auto system = std::make_unique<os::FakeSystemAudioCapture>();
        systemAudio = system.get();
        engine.reset();
        recorder = std::make_unique<DualAudioRecorder>(DualAudioRecorder::Services{
            std::move(input), std::move(system), std::make_shared<os::FfmpegAudioFileWriter>(),
            [this] { return folder.path(); }});
        engine = std::make_unique<MeetingEngine>(MeetingEngine::Services{*recorder, panels, meetingDefaults, permissions, [this] { return keptPath(); }});
        engine->hooks = EngineHooks{[this](const QString& message) { notes << message; }, [] { return true; },
                                    [] { return true; }, [] { return false; }, [] {}, {}};
        engine->hooks.keptOwner = [this] { return owner; };
    }
};

TEST_F(EncodedMeetingTest, StartPauseBookmarkResumeStopGivesTwoFilesOfTheRecordedLength) {
    product->hold = true;
    startMeeting();
    record(4000);
    panelAction(QStringLiteral("pause"));
    record(2000);
    panelAction(QStringLiteral("bookmark"));
    panelAction(QStringLiteral("pause"));
    record(3000);
    engine->finishMeeting();
    settle();
    const auto request = lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->getInt(QStringLiteral("durationSeconds")), 7);
    EXPECT_EQ(request->getList(QStringLiteral("bookmarks")), (EncodableList{EncodableValue(4.0)}));
    for (const char* key : {"audioPath", "systemAudioPath"}) {
        const QString path = request->getString(QString::fromLatin1(key));
        const std::optional<os::DecodedAudio> decoded = os::decodeAudioFile(path);
        ASSERT_TRUE(decoded) << key;
        EXPECT_EQ(decoded->codec, "aac");
        EXPECT_EQ(decoded->sampleRate, 44100);
        EXPECT_EQ(decoded->channelCount, 1);
        // Seven seconds recorded, the paused two missing.
        EXPECT_NEAR(decoded->durationSeconds(), 7.0, 0.05) << key;
    }
    product->held().front().success(EncodableMap{});
    product->held().clear();
    settle();
    EXPECT_EQ(engine->phase(), "done");
}

TEST(MeetingDefaults, ApplyTakesStringsByTheirRules) {
    os::FakeUserDefaults defaults;
    MeetingDefaultsSettings settings(defaults);
    EXPECT_EQ(settings.meetingType(), "general");
    EXPECT_EQ(settings.summaryLanguage(), "same_as_meeting");
    settings.apply(EncodableMap{{QStringLiteral("meetingType"), QStringLiteral("standup")},
                                {QStringLiteral("summaryInstructions"), QStringLiteral("Short")},
                                {QStringLiteral("spokenLanguageHint"), QStringLiteral("ar")}});
    settings.apply(EncodableMap{{QStringLiteral("meetingType"), QString()},
                                {QStringLiteral("summaryLanguage"), int64_t{3}},
                                {QStringLiteral("summaryInstructions"), QString()}});
    EXPECT_EQ(settings.meetingType(), "standup");
    EXPECT_EQ(settings.summaryLanguage(), "same_as_meeting");
    EXPECT_EQ(settings.summaryInstructions(), "");
    EXPECT_EQ(settings.spokenLanguageHint(), "ar");

    const MeetingDefaultsSettings reread(defaults);
    EXPECT_EQ(reread.meetingType(), "standup");
    EXPECT_EQ(reread.summaryLanguage(), "same_as_meeting");
    EXPECT_EQ(reread.summaryInstructions(), "");
    EXPECT_EQ(reread.spokenLanguageHint(), "ar");
    EXPECT_EQ(defaults.stringValue(QStringLiteral("tamvo.meeting.defaultType")), QStringLiteral("standup"));
}

}  // namespace test_meeting_engine
}  // namespace tamvo
