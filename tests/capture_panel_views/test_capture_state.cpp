#include "panels/capture_state.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_capture_state {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

TEST(CaptureSizeRule, PaddedPanelsAreCappedAndRoundedUpWhileTheRewritePanelKeepsItsSize) {
    struct Case {
        const char* kind;
        QSizeF measured;
        QSizeF reported;
    };
    const std::vector<Case> cases{
        {"dictate", {287.2, 51.6}, {288, 52}},
        {"meeting", {210, 300}, {210, 300}},
        {"dictate", {640.5, 52}, {600, 52}},
        {"meeting", {210.01, 612}, {211, 600}},
        {"refine", {520, 360}, {520, 360}},
        {"refine", {519.4, 360.7}, {519.4, 360.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(captureReportedSize(QString::fromLatin1(c.kind), c.measured), c.reported);
    }
    // Padding adds 6 on every side before the cap.
    EXPECT_EQ(capturePaddedSize({275.2, 39.6}), QSizeF(287.2, 51.6));
    EXPECT_EQ(capturePaddedSize({595, 20}), QSizeF(600, 32));
}

TEST(CaptureSizeRule, OnlyAVisibleValueOfExactlyTrueIsVisible) {
    EXPECT_TRUE(captureStateVisible({{"visible", true}}));
    EXPECT_FALSE(captureStateVisible({}));
    EXPECT_FALSE(captureStateVisible({{"visible", false}}));
    EXPECT_FALSE(captureStateVisible({{"visible", 1}}));
    EXPECT_FALSE(captureStateVisible({{"visible", "true"}}));
}

TEST(DictateViewRules, LabelBadgeAndSelectionFollowThePhaseAndTheGestures) {
    struct Case {
        const char* what;
        EncodableMap state;
        QString label;
        QString badge;
        QString selection;
        bool holding;
    };
    const std::vector<Case> cases{
        {"nothing but the phase", {{"phase", "recording"}}, "TALK", "", "", false},
        {"no phase at all", {}, "TALK", "", "", false},
        {"an empty label shows nothing", {{"label", ""}}, "", "", "", false},
        {"a mistyped label reads as absent", {{"label", 4}}, "TALK", "", "", false},
        {"lower case is shown in upper case", {{"label", "clean"}}, "CLEAN", "", "", false},
        {"hold wins over the latch", {{"hold", true}, {"latch", true}, {"latchIndex", 2}, {"latchCount", 3}}, "TALK", "HOLD", "", true},
        {"latch without indices", {{"latch", true}}, "TALK", "1/1", "", false},
        {"latch with indices", {{"latch", true}, {"latchIndex", 2}, {"latchCount", 3}}, "TALK", "2/3", "", false},
        {"no selections", {{"selectionCount", 0}}, "TALK", "", "", false},
        {"three selections", {{"selectionCount", 3}}, "TALK", "", "SEL · 3", false},
        {"hold outside recording", {{"phase", "loading"}, {"hold", true}, {"latch", true}}, "TALK", "", "", false},
        {"an unknown phase counts as recording", {{"phase", "armed"}, {"hold", true}}, "TALK", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DictateView view = dictateView(c.state);
        EXPECT_EQ(view.labelText, c.label);
        EXPECT_EQ(view.badge, c.badge);
        EXPECT_EQ(view.selectionText, c.selection);
        EXPECT_EQ(view.holding, c.holding);
    }
    // An unknown phase is drawn like "recording" but is not "recording" for the gestures.
    EXPECT_TRUE(dictateView({{"phase", "armed"}}).showsRecordingRow());
    EXPECT_EQ(dictateView({{"phase", "recording"}}).mainAreaLabel, QStringLiteral("Send dictation"));
    EXPECT_EQ(dictateView({{"phase", "error"}}).mainAreaLabel, QStringLiteral("Dictation status"));
}

TEST(DictateViewRules, TheLoadingWordsAreTheTenInTheirOrder) {
    EXPECT_EQ(dictateLoadingWords(),
              (QStringList{"Dictating", "Transcribing", "Cleaning", "Formatting", "Polishing", "Refining", "Drafting",
                           "Structuring", "Punctuating", "Synthesizing"}));
}

TEST(RefineViewRules, StatusTableTakesTheFirstConditionThatHolds) {
    struct Case {
        EncodableMap state;
        const char* word;
        CaptureStatusDot dot;
    };
    const std::vector<Case> cases{
        {{{"error", "Network"}, {"working", true}, {"text", "Hi"}}, "FAILED", CaptureStatusDot::red},
        {{{"error", ""}, {"working", true}, {"text", "Hi"}}, "WRITING", CaptureStatusDot::accent},
        {{{"text", "Hi"}}, "READY", CaptureStatusDot::green},
        {{}, "IDLE", CaptureStatusDot::green},
        {{{"working", "yes"}, {"text", 3}}, "IDLE", CaptureStatusDot::green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const RefineView view = refineView(c.state);
        EXPECT_EQ(view.statusWord, QString::fromLatin1(c.word));
        EXPECT_EQ(view.statusDot, c.dot);
    }
}

TEST(RefineViewRules, DefaultsModesAndEnabledRules) {
    const RefineView empty = refineView({});
    EXPECT_EQ(empty.mode, QStringLiteral("Refine"));
    EXPECT_FALSE(empty.session.has_value());
    EXPECT_FALSE(empty.action.has_value());
    EXPECT_TRUE(empty.modes.empty());
    EXPECT_FALSE(empty.replaceEnabled());
    EXPECT_FALSE(empty.copyEnabled());

    const RefineView failed = refineView({{"error", "Boom"}, {"text", "Kept"}});
    EXPECT_FALSE(failed.replaceEnabled()) << "an error disables Replace";
    EXPECT_TRUE(failed.copyEnabled()) << "but the text can still be copied";

    const RefineView working = refineView({{"working", true}, {"text", "Half"}});
    EXPECT_FALSE(working.replaceEnabled());
    EXPECT_TRUE(working.copyEnabled());
    EXPECT_FALSE(working.choicesEnabled());
    EXPECT_FALSE(working.canSubmit(QStringLiteral("Shorter")));

    EXPECT_TRUE(empty.canSubmit(QStringLiteral("  Shorter ")));
    EXPECT_FALSE(empty.canSubmit(QStringLiteral("   \n ")));

    const EncodableList modes{EncodableMap{{"id", "email"}, {"label", "Email"}, {"shortLabel", "Em"}},
                              EncodableValue("not a map"), EncodableMap{{"label", "No id"}},
                              EncodableMap{{"id", "bullets"}}};
    const RefineView listed = refineView({{"modes", modes}, {"action", "email"}});
    EXPECT_EQ(listed.modes, (std::vector<RefineMode>{{"email", "Email"}, {"bullets", "bullets"}}));
    EXPECT_TRUE(listed.quickLinkSelected(QStringLiteral("email")));
    EXPECT_FALSE(listed.quickLinkSelected(QStringLiteral("reply")));

    EXPECT_EQ(refineQuickModes(), (QStringList{"refine", "email", "reply"}));
    EXPECT_EQ(refineQuickLabel(QStringLiteral("email")), QStringLiteral("Email"));
}

TEST(CaptureDirection, TheFirstLetterDecidesAndOnlyTheRewriteRangesCount) {
    struct Case {
        const char* what;
        QString text;
        Qt::LayoutDirection direction;
    };
    const std::vector<Case> cases{
        {"Arabic", QStringLiteral("مرحبا بالعالم"), Qt::RightToLeft},
        {"Hebrew", QStringLiteral("שלום עולם"), Qt::RightToLeft},
        {"digits then Latin", QStringLiteral("2024 report"), Qt::LeftToRight},
        {"digits only", QStringLiteral("12 345"), Qt::LeftToRight},
        {"empty", QString(), Qt::LeftToRight},
        {"digits and punctuation then Arabic", QStringLiteral("1) - «مرحبا» hello"), Qt::RightToLeft},
        {"Latin before Arabic", QStringLiteral("Hi مرحبا"), Qt::LeftToRight},
        {"the last code point of the range", QString(QChar(0x08FF)) + QStringLiteral("a"), Qt::RightToLeft},
        {"just below the range", QString(QChar(0x058F)) + QStringLiteral("a"), Qt::LeftToRight},
        {"just above the range", QString(QChar(0x0900)) + QStringLiteral("\u05D0"), Qt::RightToLeft},
        // Arabic presentation forms lie outside U+0590..U+08FF and are not letters here.
        {"presentation forms only", QStringLiteral("\uFEFB\uFEF5"), Qt::LeftToRight},
        {"accented Latin is not an ASCII letter", QStringLiteral("é שלום"), Qt::RightToLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(captureDirection(c.text), c.direction);
    }
}

TEST(MeetingViewRules, ElapsedTimeIsMinutesAndSeconds) {
    const std::vector<std::pair<int64_t, const char*>> cases{
        {0, "00:00"}, {9, "00:09"}, {65, "01:05"}, {3725, "62:05"}, {6000, "100:00"}, {5999, "99:59"}, {59, "00:59"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(meetingElapsedText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(MeetingViewRules, StatusWordDotAndInteractivity) {
    struct Case {
        EncodableMap state;
        const char* word;
        CaptureStatusDot dot;
        bool interactive;
    };
    const std::vector<Case> cases{
        {{}, "MEETING", CaptureStatusDot::red, true},
        {{{"paused", true}}, "PAUSED", CaptureStatusDot::accent, true},
        {{{"status", "processing"}, {"paused", true}}, "WORKING", CaptureStatusDot::accent, false},
        {{{"status", "success"}}, "READY", CaptureStatusDot::red, true},
        {{{"status", "error"}}, "FAILED", CaptureStatusDot::red, true},
        {{{"status", "error"}, {"paused", true}}, "FAILED", CaptureStatusDot::accent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const MeetingView view = meetingView(c.state);
        EXPECT_EQ(view.statusWord(), QString::fromLatin1(c.word));
        EXPECT_EQ(view.statusDot(), c.dot);
        EXPECT_EQ(view.interactive(), c.interactive);
    }
}

TEST(MeetingViewRules, LevelsPickersAndTheSecondBarsLabel) {
    const MeetingView empty = meetingView({});
    EXPECT_EQ(empty.micLevel, 0);
    EXPECT_EQ(empty.systemLevel, 0);
    EXPECT_EQ(empty.secondLevelLabel(), QStringLiteral("MIC"));
    EXPECT_EQ(empty.meetingTypeName, QStringLiteral("General"));
    EXPECT_EQ(empty.summaryLanguageName, QStringLiteral("Same language"));
    EXPECT_TRUE(empty.statusText.isEmpty());

    const MeetingView loud = meetingView({{"micLevel", 1.7}, {"systemLevel", -0.2}, {"systemAudio", true}});
    EXPECT_EQ(loud.micLevel, 1.0);
    EXPECT_EQ(loud.systemLevel, 0.0);
    EXPECT_EQ(loud.secondLevelLabel(), QStringLiteral("CALL"));
    EXPECT_EQ(meetingView({{"micLevel", 1}}).micLevel, 1.0) << "an integer level counts";
    EXPECT_EQ(meetingView({{"micLevel", std::nan("")}}).micLevel, 0.0);
    EXPECT_EQ(meetingView({{"micLevel", "0.5"}}).micLevel, 0.0);

    EXPECT_EQ(meetingView({{"meetingType", "client_call"}}).meetingTypeName, QStringLiteral("Client"));
    EXPECT_EQ(meetingView({{"meetingType", "retro"}}).meetingTypeName, QStringLiteral("General"));
    EXPECT_EQ(meetingView({{"summaryLanguage", "ar"}}).summaryLanguageName, QStringLiteral("Arabic"));
    EXPECT_EQ(meetingView({{"summaryLanguage", 2}}).summaryLanguageName, QStringLiteral("Same language"));
    EXPECT_EQ(meetingView({{"seconds", 65.0}}).seconds, 0) << "a mistyped count reads as the default";
}

}  // namespace test_capture_state
}  // namespace tamvo
