#include "capture_panel_views/capture_views_fixture.h"

#include "panels/capture_chrome.h"
#include "panels/capture_dictate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_capture_dictate {

using test::visibleState;
using uiengine::EncodableMap;

class DictatePanelTest : public test::CaptureViewsTest {
protected:
    DictatePanelTest() {
        DictateChrome::setWordPickerForTesting([this] { return picks.empty() ? 0 : picks[picked++ % picks.size()]; });
        window = open(QStringLiteral("dictate"));
    }
    ~DictatePanelTest() override { DictateChrome::setWordPickerForTesting({}); }

    DictateChrome* show(const EncodableMap& extra) {
        push(visibleState(QStringLiteral("dictate"), ++revision, extra));
        frames();
        return window->chrome() ? window->chrome()->dictate() : nullptr;
    }
    QSizeF lastPresent() const {
        const auto presents = callsOf(QStringLiteral("present"));
        if (presents.empty()) return {};
        return {presents.back().getNumber(QStringLiteral("width")), presents.back().getNumber(QStringLiteral("height"))};
    }

    std::vector<int> picks;
    size_t picked = 0;
    int64_t revision = 0;
    CapturePanelWindow* window = nullptr;
};

TEST_F(DictatePanelTest, RecordingShowsTheLabelTheWaveformAndNothingElse) {
    DictateChrome* pill = show({{"phase", "recording"}});
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->shownTexts(), QStringList{"TALK"});
    EXPECT_TRUE(pill->waveform()->isVisibleTo(pill));
    EXPECT_TRUE(pill->waveform()->onDark());
    EXPECT_FALSE(pill->retryButton()->isVisibleTo(pill));
    EXPECT_EQ(pill->mainArea()->label(), QStringLiteral("Send dictation"));
    EXPECT_EQ(pill->objectName(), QStringLiteral("dictate-capsule"));
    EXPECT_EQ(pill->height(), DictateChrome::kHeight);
}

TEST_F(DictatePanelTest, TheRowShowsLabelBadgeAndSelectionsInOrder) {
    struct Case {
        const char* what;
        EncodableMap state;
        QStringList texts;
    };
    const std::vector<Case> cases{
        {"hold and latch", {{"hold", true}, {"latch", true}, {"latchIndex", 2}, {"latchCount", 3}}, {"TALK", "HOLD"}},
        {"latch alone", {{"latch", true}, {"latchIndex", 2}, {"latchCount", 3}}, {"TALK", "2/3"}},
        {"latch without indices", {{"latch", true}}, {"TALK", "1/1"}},
        {"selections", {{"label", "clean"}, {"selectionCount", 3}}, {"CLEAN", "SEL · 3"}},
        {"an empty label", {{"label", ""}, {"selectionCount", 1}}, {"SEL · 1"}},
        {"hold while loading", {{"phase", "loading"}, {"hold", true}}, {"Dictating"}},
        {"success", {{"phase", "success"}}, {"Inserted"}},
        {"translating", {{"phase", "translating"}, {"message", "Translating to Arabic…"}}, {"Translating to Arabic…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DictateChrome* pill = show(c.state);
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->shownTexts(), c.texts);
        EXPECT_EQ(pill->waveform()->isVisibleTo(pill), !c.state.contains(QStringLiteral("phase")));
        // Leave "loading" so that every case starts from the same place.
        show({{"phase", "recording"}});
    }
}

TEST_F(DictatePanelTest, HoldingDrawsTheDashedAmberOutlineInsteadOfTheBorder) {
    const auto render = [](DictateChrome* pill) {
        QImage image(pill->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        pill->render(&image);
        return image;
    };
    // Amber pixels along the straight part of the top edge, and how many dashes they make.
    struct Edge {
        int lit = 0;
        int dashes = 0;
    };
    const auto amberEdge = [](const QImage& image) {
        Edge edge;
        bool inDash = false;
        for (int x = 20; x < image.width() - 20; ++x) {
            const QColor c = image.pixelColor(x, 0);
            const bool amber = c.alpha() > 100 && c.red() > 150 && c.red() > c.blue() + 90;
            if (amber) ++edge.lit;
            if (amber && !inDash) ++edge.dashes;
            inDash = amber;
        }
        return edge;
    };
    DictateChrome* pill = show({{"hold", true}, {"latch", true}});
    ASSERT_TRUE(pill->view().holding);
    const Edge holding = amberEdge(render(pill));
    DictateChrome* plain = show({{"latch", true}});
    ASSERT_FALSE(plain->view().holding);
    EXPECT_EQ(amberEdge(render(plain)).lit, 0);
    // Dashes of 4 with gaps of 3: about four lit pixels in every seven.
    const int edge = plain->width() - 40;
    EXPECT_GT(holding.lit, edge * 0.45);
    EXPECT_LT(holding.lit, edge * 0.72);
    // Smoothing may split a dash's edge pixel off, never merge two dashes.
    EXPECT_GE(holding.dashes, edge / 7 - 1);
    EXPECT_LE(holding.dashes, edge / 7 + 4);
    // In "loading" a held gesture draws no outline either.
    DictateChrome* loading = show({{"phase", "loading"}, {"hold", true}});
    EXPECT_EQ(amberEdge(render(loading)).lit, 0);
}

TEST_F(DictatePanelTest, LoadingWordsMoveEveryFiveAndAHalfSecondsFromARandomStart) {
    picks = {8, 3};
    DictateChrome* pill = show({{"phase", "loading"}});
    EXPECT_EQ(pill->loadingWord(), QStringLiteral("Punctuating"));
    EXPECT_EQ(pill->thinking()->headline(), QStringLiteral("Punctuating"));
    EXPECT_TRUE(pill->thinking()->muted());
    advance(Millis(5499));
    EXPECT_EQ(pill->loadingWord(), QStringLiteral("Punctuating"));
    advance(Millis(1));
    EXPECT_EQ(pill->loadingWord(), QStringLiteral("Synthesizing"));
    // Further pushes in "loading" keep the same sequence.
    show({{"phase", "loading"}, {"hold", true}});
    advance(Millis(5500));
    EXPECT_EQ(pill->loadingWord(), QStringLiteral("Dictating")) << "wraps around";
    EXPECT_EQ(picked, 1u);

    // Leaving and coming back picks a new start.
    show({{"phase", "recording"}});
    EXPECT_FALSE(pill->wordTimerRunning()) << "no timer outside loading";
    show({{"phase", "loading"}});
    EXPECT_EQ(picked, 2u);
    EXPECT_EQ(pill->loadingWord(), QStringLiteral("Formatting"));
}

TEST_F(DictatePanelTest, ReducedMotionFreezesTheWord) {
    picks = {2};
    engine.setAnimationsDisabled(true);
    DictateChrome* pill = show({{"phase", "loading"}});
    EXPECT_FALSE(pill->wordTimerRunning());
    const QString word = pill->loadingWord();
    advance(Millis(20000));
    EXPECT_EQ(pill->loadingWord(), word);
    // Motion allowed again: the cycle starts.
    engine.setAnimationsDisabled(false);
    EXPECT_TRUE(pill->wordTimerRunning());
    EXPECT_EQ(pill->loadingWord(), QStringLiteral("Cleaning"));
    advance(Millis(5500));
    EXPECT_EQ(pill->loadingWord(), QStringLiteral("Formatting"));
    // And stops again when it is asked for once more.
    engine.setAnimationsDisabled(true);
    EXPECT_FALSE(pill->wordTimerRunning());
}

TEST_F(DictatePanelTest, AWordThatChangesTheWidthIsPresentedWhileBandsAreNot) {
    picks = {0};
    show({{"phase", "loading"}});
    const size_t before = callsOf(QStringLiteral("present")).size();
    const QSizeF dictating = lastPresent();
    advance(Millis(5500));  // "Dictating" -> "Transcribing", a longer word
    frames();
    EXPECT_EQ(callsOf(QStringLiteral("present")).size(), before + 1);
    EXPECT_GT(lastPresent().width(), dictating.width());

    show({{"phase", "recording"}});
    const size_t recording = callsOf(QStringLiteral("present")).size();
    pushBands({0.1, 0.9, 0.4, 0.2, 0.6});
    frames();
    pushBands({0, 0, 1, 0, 0});
    frames();
    EXPECT_EQ(callsOf(QStringLiteral("present")).size(), recording);
    EXPECT_EQ(window->chrome()->dictate()->waveform()->bars()[2], 1.0);
}

TEST_F(DictatePanelTest, TheMainAreaSendsSendInEveryPhaseAndRetrySendsRetry) {
    for (const char* phase : {"recording", "loading", "success", "error", "translating"}) {
        SCOPED_TRACE(phase);
        clearCalls();
        DictateChrome* pill = show({{"phase", phase}, {"retry", true}, {"message", "Mic failed"}});
        click(pill->mainArea());
        EXPECT_EQ(actions(), QStringList{"send"});
        EXPECT_EQ(pill->mainArea()->label(), QString::fromLatin1(phase) == QLatin1String("recording")
                                                 ? QStringLiteral("Send dictation")
                                                 : QStringLiteral("Dictation status"));
    }
    clearCalls();
    DictateChrome* pill = show({{"phase", "error"}, {"retry", true}, {"message", "Mic failed"}});
    ASSERT_TRUE(pill->retryButton()->isVisibleTo(pill));
    EXPECT_EQ(capturePillOf(pill->retryButton())->style().fill, capturepalette::red);
    EXPECT_TRUE(pill->retryButton()->hasOnTap());
    EXPECT_EQ(pill->shownTexts(), QStringList{"Mic failed"});
    click(pill->retryButton());
    EXPECT_EQ(actions(), QStringList{"retry"});
    EXPECT_EQ(*lastAction().find(QStringLiteral("revision")), uiengine::EncodableValue(revision));

    DictateChrome* without = show({{"phase", "error"}, {"message", "Mic failed"}});
    EXPECT_FALSE(without->retryButton()->isVisibleTo(without));
}

// A long message shows whole, wrapped within the message width, the capsule growing to take it
// with its ends still rounded as a capsule's; it is the accessible name of its text, so that a
// screen reader reads all of it.
TEST_F(DictatePanelTest, ALongErrorShowsWholeAndIsReadWholeOverAccessibility) {
    const QString text = QStringLiteral("Cannot reach the server. The dictation is kept and sent as soon as the server answers.");
    DictateChrome* pill = show({{"phase", "error"}, {"retry", true}, {"message", text}});
    auto* message = static_cast<CaptureText*>(pill->messageText());
    EXPECT_EQ(message->shownText(), text);
    EXPECT_LE(message->width(), DictateChrome::kMessageMax);
    EXPECT_GE(message->height(), message->sizeHint().height());
    EXPECT_GT(message->height(), QFontMetrics(message->textFont()).height()) << "the message is on one line";
    EXPECT_GT(pill->height(), DictateChrome::kHeight);
    EXPECT_EQ(message->accessibleName(), text);
    EXPECT_EQ(pill->mainArea()->accessibleDescription(), text);
    EXPECT_TRUE(pill->retryButton()->isVisibleTo(pill));
    EXPECT_EQ(pill->property("windowShapeRadius").toDouble(), DictateChrome::kHeight / 2.0);

    // A short one stays on one line, in a capsule of the pill's height.
    DictateChrome* shortOne = show({{"phase", "error"}, {"message", "Mic failed"}});
    EXPECT_EQ(shortOne->height(), DictateChrome::kHeight);
}

// Text that went nowhere waits in the pill with its message, the text (at most a few lines of
// it) and the "Copy" and "Paste here" pills, which send "copy" and "pasteHere"; the main area
// still sends "send", which puts it away.
TEST_F(DictatePanelTest, HeldTextShowsWithCopyAndPasteHere) {
    const QString message = QStringLiteral("Nothing here takes text. Click into a text field, then press Paste here — or Copy it.");
    const QString words = QStringLiteral("please write a short note to the team about the plan for next week, "
                                         "with the dates and the names of everyone who comes, and what each brings along");
    DictateChrome* pill = show({{"phase", "held"}, {"message", message}, {"text", words}, {"copy", true}, {"pasteHere", true}});
    EXPECT_EQ(pill->shownTexts(), (QStringList{message, words}));
    auto* held = static_cast<CaptureText*>(pill->heldText());
    EXPECT_EQ(held->accessibleName(), words);
    const QFontMetrics metrics(held->textFont());
    EXPECT_GT(held->height(), metrics.lineSpacing() * (DictateChrome::kHeldLines - 1)) << "the text is cut short";
    EXPECT_LE(held->height(), metrics.lineSpacing() * DictateChrome::kHeldLines + 2) << "more lines than it may take";
    ASSERT_TRUE(pill->copyButton()->isVisibleTo(pill));
    ASSERT_TRUE(pill->pasteHereButton()->isVisibleTo(pill));
    EXPECT_FALSE(pill->retryButton()->isVisibleTo(pill));
    EXPECT_FALSE(pill->waveform()->isVisibleTo(pill));
    click(pill->copyButton());
    click(pill->pasteHereButton());
    click(pill->mainArea());
    EXPECT_EQ(actions(), (QStringList{"copy", "pasteHere", "send"}));

    // Without the engine's leave, neither pill shows.
    DictateChrome* bare = show({{"phase", "held"}, {"message", message}, {"text", words}});
    EXPECT_FALSE(bare->copyButton()->isVisibleTo(bare));
    EXPECT_FALSE(bare->pasteHereButton()->isVisibleTo(bare));
}

TEST_F(DictatePanelTest, DraggingThePillDoesNotAlsoSend) {
    DictateChrome* pill = show({{"phase", "recording"}});
    QWidget* area = pill->mainArea();
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons, quint64 time) {
        QMouseEvent event(type, at, area->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(area, &event);
    };
    mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, 1);
    mouse(QEvent::MouseMove, {40, 12}, Qt::LeftButton, 2);
    mouse(QEvent::MouseButtonRelease, {40, 12}, Qt::NoButton, 3);
    test::settle();
    EXPECT_EQ(actions(), (QStringList{"dragStart", "dragUpdate", "dragEnd"}));
}

}  // namespace test_capture_dictate
}  // namespace tamvo
