#include "onboarding_fixture.h"

#include "os/fake/fake_compositing.h"

#include "screens/onboarding/onboarding_option_card.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/onboarding/onboarding_tailoring_view.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_chip.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/desk_paint.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVariantAnimation>

namespace tamvo::test {
namespace test_onboarding_screen {

using json = nlohmann::ordered_json;

class OnboardingScreenTest : public OnboardingTest {
protected:
    std::unique_ptr<OnboardingScreen> show(const json& initial) {
        OnboardingScreen::Options options;
        options.reducedMotion = [this] { return reduceMotion; };
        options.afterFrame = [this](std::function<void()> callback) { frames.push_back(std::move(callback)); };
        auto screen = std::make_unique<OnboardingScreen>(
            client, initial, [this](json record) { completed.push_back(std::move(record)); }, options);
        screen->resize(900, 700);
        screen->show();
        return screen;
    }

    template <typename T = QWidget>
    static T* child(QWidget& screen, const char* name) {
        T* found = screen.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString text(QWidget& screen, const char* name) {
        if (auto* label = screen.findChild<QLabel*>(QString::fromLatin1(name))) return label->text();
        if (auto* button = screen.findChild<QAbstractButton*>(QString::fromLatin1(name))) return button->text();
        if (auto* chip = screen.findChild<DeskChip*>(QString::fromLatin1(name))) return chip->label();
        ADD_FAILURE() << "no text widget " << name;
        return {};
    }
    static bool visible(QWidget& screen, const char* name) { return child(screen, name)->isVisibleTo(&screen); }
    static QList<OnboardingOptionCard*> cards(QWidget& screen) {
        QList<OnboardingOptionCard*> shown;
        for (OnboardingOptionCard* card : screen.findChildren<OnboardingOptionCard*>(QStringLiteral("onboardingSuggestion")))
            if (card->isVisibleTo(&screen)) shown.append(card);
        return shown;
    }

    std::vector<std::function<void()>> frames;
};

TEST_F(OnboardingScreenTest, ABareRecordShowsTheFirstQuestionWithTheTypedReply) {
    const auto screen = show(json::object());
    EXPECT_EQ(text(*screen, "onboardingPillText"), QStringLiteral("Milestone 1 of 4"));
    EXPECT_EQ(child(*screen, "onboardingBadge")->accessibleName(), QStringLiteral("MILESTONE 1 OF 4 \u00b7 YOUR NAME"));
    EXPECT_TRUE(visible(*screen, "onboardingChip"));
    EXPECT_EQ(text(*screen, "onboardingChip"), QStringLiteral("Getting to know you"));
    EXPECT_EQ(text(*screen, "onboardingQuestion"), QStringLiteral("Welcome to Tamvo. What should I call you?"));
    EXPECT_EQ(text(*screen, "onboardingHint"), QStringLiteral("Tap a quick option, type your thoughts, or speak freely."));
    EXPECT_TRUE(visible(*screen, "onboardingReplyField"));
    EXPECT_EQ(child<DeskField>(*screen, "onboardingReplyField")->hint(), QStringLiteral("Tell me in your own words\u2026"));
    EXPECT_EQ(child<DeskField>(*screen, "onboardingReplyField")->label(), QStringLiteral("Your reply"));
    EXPECT_TRUE(cards(*screen).isEmpty());
    EXPECT_EQ(text(*screen, "onboardingTypeToggle"), QStringLiteral("Hide text reply"));
    EXPECT_TRUE(text(*screen, "onboardingContinue").startsWith(QStringLiteral("Continue")));
    EXPECT_FALSE(child(*screen, "onboardingContinue")->isEnabled());
    EXPECT_TRUE(text(*screen, "onboardingSpeak").endsWith(QStringLiteral("Speak")));
    EXPECT_TRUE(text(*screen, "onboardingFootnote").startsWith(QStringLiteral("Tamvo saves what you confirm.")));
    EXPECT_FALSE(visible(*screen, "onboardingError"));
    EXPECT_FALSE(visible(*screen, "onboardingSaving"));
    EXPECT_FALSE(visible(*screen, "onboardingRecordingPanel"));
    EXPECT_FALSE(visible(*screen, "onboardingRecordedBanner"));

    QTest::keyClicks(child<DeskField>(*screen, "onboardingReplyField")->textEdit(), QStringLiteral("Ada"));
    EXPECT_EQ(screen->state().replyText(), QStringLiteral("Ada"));
    EXPECT_TRUE(child(*screen, "onboardingContinue")->isEnabled());
}

TEST_F(OnboardingScreenTest, TheProgressPillFillsOneSegmentPerMilestone) {
    struct Case {
        int milestone;
        int filled;
        const char* label;
    };
    for (const Case& c : std::vector<Case>{{1, 1, "YOUR NAME"}, {3, 3, "WORKING STYLE"}, {5, 4, "THIS WEEK"}, {0, 0, "YOUR NAME"}}) {
        const auto screen = show(json{{"milestone", c.milestone}, {"assistantMessage", "Q"}});
        EXPECT_EQ(text(*screen, "onboardingPillText"), QStringLiteral("Milestone %1 of 4").arg(c.milestone));
        const QString accent = QStringLiteral("background: ") + deskpaint::css(Canvas::accent);
        int filled = 0;
        for (QWidget* segment : screen->findChildren<QWidget*>(QStringLiteral("onboardingPillSegment")))
            if (segment->styleSheet().startsWith(accent)) ++filled;
        EXPECT_EQ(filled, c.filled) << c.milestone;
        EXPECT_TRUE(child(*screen, "onboardingBadge")->accessibleName().endsWith(QString::fromLatin1(c.label))) << c.milestone;
        EXPECT_EQ(visible(*screen, "onboardingChip"), c.milestone == 1) << c.milestone;
        // Without options from the backend the typed reply comes first; the built-in options of
        // milestones 2 to 4 show once the user hides it.
        EXPECT_TRUE(cards(*screen).isEmpty()) << c.milestone;
        QTest::mouseClick(child<QAbstractButton>(*screen, "onboardingTypeToggle"), Qt::LeftButton);
        EXPECT_EQ(cards(*screen).size(), c.milestone >= 2 && c.milestone <= 4 ? 4 : 0) << c.milestone;
    }
}

TEST_F(OnboardingScreenTest, TappingCardsChoosesAndTheButtonFollows) {
    const auto screen = show(json{{"milestone", 4}, {"suggestions", {"Plan my week", "Nothing specific"}}});
    EXPECT_FALSE(visible(*screen, "onboardingReplyField"));
    EXPECT_EQ(text(*screen, "onboardingTypeToggle"), QStringLiteral("Prefer to type?"));
    const QList<OnboardingOptionCard*> shown = cards(*screen);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->text(), QStringLiteral("Plan my week"));
    EXPECT_TRUE(text(*screen, "onboardingContinue").startsWith(QStringLiteral("Let\u2019s begin")));
    QTest::mouseClick(shown[0], Qt::LeftButton);
    EXPECT_TRUE(cards(*screen)[0]->selected());
    EXPECT_TRUE(child(*screen, "onboardingContinue")->isEnabled());
    QTest::mouseClick(cards(*screen)[1], Qt::LeftButton);
    EXPECT_FALSE(cards(*screen)[0]->selected());
    EXPECT_TRUE(cards(*screen)[1]->selected());

    QTest::mouseClick(child<QAbstractButton>(*screen, "onboardingTypeToggle"), Qt::LeftButton);
    EXPECT_TRUE(visible(*screen, "onboardingReplyField"));
    EXPECT_TRUE(cards(*screen).isEmpty());
    EXPECT_EQ(frames.size(), 1u);
    frames[0]();
}

TEST_F(OnboardingScreenTest, AChosenCardEasesIntoItsLookUnlessMotionIsReduced) {
    for (const bool reduced : {false, true}) {
        reduceMotion = reduced;
        const auto screen = show(json{{"milestone", 3}, {"suggestions", {"Keep answers brief"}}});
        OnboardingOptionCard* card = cards(*screen).value(0);
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton);
        EXPECT_TRUE(card->selected());
        auto* ease = card->findChild<QVariantAnimation*>(QStringLiteral("selection"));
        ASSERT_NE(ease, nullptr);
        if (reduced) {
            EXPECT_DOUBLE_EQ(card->selection(), 1.0);
            continue;
        }
        EXPECT_EQ(ease->duration(), 180);
        ease->setCurrentTime(90);
        EXPECT_GT(card->selection(), 0.0);
        EXPECT_LT(card->selection(), 1.0);
        ease->setCurrentTime(180);
        EXPECT_DOUBLE_EQ(card->selection(), 1.0);
    }
}

TEST_F(OnboardingScreenTest, HistoryCardsShowEachEarlierTurn) {
    const json initial = json::parse(R"({"milestone":2,"history":[{"role":"assistant","content":"Name?"},{"role":"user","content":"Ada"},
        {"role":"assistant","content":"Use?"},{"role":"user","content":""},{"role":"assistant","content":"Odd"}]})");
    const auto screen = show(initial);
    const QList<QWidget*> historyCards = screen->findChildren<QWidget*>(QStringLiteral("onboardingHistoryCard"));
    ASSERT_EQ(historyCards.size(), 1);
    EXPECT_EQ(historyCards[0]->findChild<QLabel*>(QStringLiteral("onboardingHistoryQuestion"))->text(), QStringLiteral("Name?"));
    EXPECT_EQ(historyCards[0]->findChild<QLabel*>(QStringLiteral("onboardingHistoryAnswer"))->text(), QStringLiteral("Ada"));
}

TEST_F(OnboardingScreenTest, AFailedSendShowsTheErrorAndKeepsTheTypedText) {
    answerReply(R"({"message":"stale"})", 409);
    const auto screen = show(json::object());
    QTest::keyClicks(child<DeskField>(*screen, "onboardingReplyField")->textEdit(), QStringLiteral("Ada"));
    QTest::mouseClick(child<QAbstractButton>(*screen, "onboardingContinue"), Qt::LeftButton);
    EXPECT_TRUE(visible(*screen, "onboardingSaving"));
    EXPECT_EQ(text(*screen, "onboardingSaving"), QStringLiteral("Saving your reply\u2026"));
    EXPECT_FALSE(child(*screen, "onboardingSkip")->isEnabled());
    waitFor([&] { return !screen->state().submitting(); }, "send");
    EXPECT_TRUE(visible(*screen, "onboardingError"));
    EXPECT_EQ(text(*screen, "onboardingError"), QStringLiteral("This conversation changed on another device. Reopen Tamvo to catch up."));
    EXPECT_EQ(child<DeskField>(*screen, "onboardingReplyField")->text(), QStringLiteral("Ada"));
    EXPECT_FALSE(visible(*screen, "onboardingSaving"));
}

TEST_F(OnboardingScreenTest, AnAcceptedAnswerMovesToTheNextQuestion) {
    answerReply(R"({"status":"pending","milestone":2,"assistantMessage":"What first?","suggestions":["Dictate"]})");
    const auto screen = show(json::object());
    QTest::keyClicks(child<DeskField>(*screen, "onboardingReplyField")->textEdit(), QStringLiteral("Ada"));
    QTest::mouseClick(child<QAbstractButton>(*screen, "onboardingContinue"), Qt::LeftButton);
    waitFor([&] { return !screen->state().submitting(); }, "send");
    EXPECT_EQ(text(*screen, "onboardingQuestion"), QStringLiteral("What first?"));
    EXPECT_EQ(screen->findChildren<QWidget*>(QStringLiteral("onboardingHistoryCard")).size(), 1);
    EXPECT_FALSE(visible(*screen, "onboardingChip"));
    EXPECT_EQ(cards(*screen).size(), 1);
    EXPECT_TRUE(child<DeskField>(*screen, "onboardingReplyField")->text().isEmpty());
    EXPECT_EQ(completed.size(), 1u);
}

TEST_F(OnboardingScreenTest, TheRecordingPanelAndTheBannerFollowTheTake) {
    capture.answerMethod(QStringLiteral("stopFormRecording"), wav());
    answerSpeech(R"({"message":"down"})", 500);
    const auto screen = show(json::object());
    QTest::mouseClick(child<QAbstractButton>(*screen, "onboardingSpeak"), Qt::LeftButton);
    waitFor([&] { return screen->state().recording() && !screen->state().submitting(); }, "take");
    EXPECT_TRUE(visible(*screen, "onboardingRecordingPanel"));
    EXPECT_EQ(text(*screen, "onboardingListening"), QStringLiteral("I\u2019m listening. Take your time."));
    virtualClock.advance(std::chrono::seconds(75));
    EXPECT_EQ(text(*screen, "onboardingRecordTime"), QStringLiteral("1:15"));
    EXPECT_TRUE(child(*screen, "onboardingSpeak")->isEnabled());
    QTest::mouseClick(child<QAbstractButton>(*screen, "onboardingDoneSpeaking"), Qt::LeftButton);
    waitFor([&] { return screen->state().error().has_value(); }, "send failure");
    EXPECT_FALSE(visible(*screen, "onboardingRecordingPanel"));
    EXPECT_TRUE(visible(*screen, "onboardingRecordedBanner"));
    EXPECT_EQ(text(*screen, "onboardingRecordedText"), QStringLiteral("Voice message recorded \u00b7 75s"));
    QTest::mouseClick(child<QAbstractButton>(*screen, "onboardingRecordAgain"), Qt::LeftButton);
    EXPECT_FALSE(visible(*screen, "onboardingRecordedBanner"));
    EXPECT_FALSE(visible(*screen, "onboardingError"));
}

TEST_F(OnboardingScreenTest, TheTailoringCardStepsThroughItsItems) {
    const auto screen = show(json{{"milestone", 4}});
    screen->state().startCompletionSequence(json{{"status", "completed"}});
    auto* tailoring = child<OnboardingTailoringView>(*screen, "onboardingTailoring");
    EXPECT_TRUE(tailoring->isVisibleTo(screen.get()));
    EXPECT_EQ(text(*screen, "onboardingTailoringTitle"), QStringLiteral("Saving your preferences"));
    EXPECT_EQ(text(*screen, "onboardingTailoringSubtitle"), QStringLiteral("Tamvo will use what you confirmed when helping you."));
    const std::vector<std::pair<int, double>> steps{{0, 0.2}, {250, 0.4}, {550, 0.6}, {850, 0.8}, {1150, 1.0}};
    int at = 0;
    for (const auto& [ms, progress] : steps) {
        virtualClock.advance(std::chrono::milliseconds(ms - at));
        at = ms;
        EXPECT_DOUBLE_EQ(tailoring->progress(), progress) << ms;
    }
    EXPECT_TRUE(completed.empty());
    virtualClock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(completed.size(), 1u);
    EXPECT_EQ(OnboardingTailoringView::items()[3].title, QStringLiteral("Workspace"));
}

// Without a compositing manager the see-through window the screen sits in shows black where
// nothing is painted (the top bar, the tailoring card's backdrop): the screen paints paper there.
TEST_F(OnboardingScreenTest, PaintsItsOwnBackdropOnlyWhereNoCompositorBlendsTheWindow) {
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "no compositor");
        os::FakeCompositing compositing(composited);
        const auto screen = show(json{{"milestone", 4}});
        EXPECT_EQ(screen->drawsOpaqueBackdrop(), !composited);
        const auto backdropAt = [&screen](QPoint point) {
            QImage image(screen->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // As inside the window: only what the screen paints itself, not a window's own fill.
            screen->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image.pixelColor(point);
        };
        // A blank spot of the top bar, between the brand and the progress pill.
        const QColor bar = backdropAt(QPoint(200, 4));
        EXPECT_EQ(bar.alpha(), composited ? 0 : 255);
        if (!composited) {
            EXPECT_EQ(bar.rgb(), QColor::fromRgba(Canvas::paper).rgb());
        }

        screen->state().startCompletionSequence(json{{"status", "completed"}});
        ASSERT_TRUE(child<OnboardingTailoringView>(*screen, "onboardingTailoring")->isVisibleTo(screen.get()));
        EXPECT_EQ(backdropAt(QPoint(10, screen->height() - 10)).alpha(), composited ? 0 : 255) << "the tailoring backdrop";
    }
}

TEST_F(OnboardingScreenTest, RemovingTheScreenMidSequenceStopsEveryTimer) {
    auto screen = show(json{{"milestone", 4}});
    screen->state().startCompletionSequence(json{{"status", "completed"}});
    virtualClock.advance(std::chrono::milliseconds(600));
    screen.reset();
    virtualClock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(completed.empty());
}

}  // namespace
}  // namespace tamvo::test
