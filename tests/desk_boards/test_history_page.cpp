// The dictation history page: its state against a loopback backend with a scripted paste and
// clipboard, and the page drawn offscreen.

#include "screens/history/history_card.h"
#include "screens/boards/board_failure.h"
#include "screens/history/history_page.h"

#include "desk_backend.h"
#include "shot_checks.h"
#include "engine/method_channel.h"
#include "support/test_env.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/empty_hint.h"
#include "widgets/desk/quiet_button.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_history_page {

using test::DeskBackend;
using Json = nlohmann::ordered_json;

constexpr int kBound = 10'000;  // ms; only a bound, the waits end as soon as the answer is in

// What the page did outside the backend, and how the next paste ends.
struct Outside {
    QStringList pasted;
    QStringList clipboard;
    enum class Next { ok, refused, refusedSilently } next = Next::ok;
};

QCoro::Task<void> paste(std::shared_ptr<Outside> log, QString text) {
    log->pasted << text;
    if (log->next == Outside::Next::refused) throw uiengine::PlatformException(QStringLiteral("denied"), QStringLiteral("No target"));
    if (log->next == Outside::Next::refusedSilently) throw uiengine::PlatformException(QStringLiteral("denied"));
    co_return;
}

HistoryPageState::Outside scripted(const std::shared_ptr<Outside>& log) {
    return HistoryPageState::Outside{
        .pasteText = [log](QString text) { return paste(log, std::move(text)); },
        .setClipboard = [log](QString text) { log->clipboard << text; },
    };
}

VoicePreset preset(const char* id, const char* label) {
    VoicePreset p;
    p.id = QString::fromLatin1(id);
    p.shortLabel = QString::fromLatin1(label);
    return p;
}

const QByteArray kTakes = R"([
  {"id":"a","text":"Hello there.","transcript":"hello there","presetLabel":"Email","appLabel":"Mail","createdAt":"2026-03-05T09:05:00Z"},
  {"id":"b","text":"Only text","transcript":"   ","presetLabel":"","appLabel":"","createdAt":"2026-03-01T10:00:00Z"},
  {"id":"c","text":"","transcript":"","presetLabel":"Note","appLabel":"Notes"}
])";

class HistoryStateTest : public ::testing::Test {
protected:
    HistoryStateTest() {
        backend.answer("GET", "/dictate/sessions", kTakes);
        backend.answer("POST", "/dictate/sessions", R"({"text":"  Rewritten.  "})");
        state = std::make_unique<HistoryPageState>(
            backend.client(), [this] { return presets; }, scripted(outside));
        QObject::connect(state.get(), &HistoryPageState::changed, [this] { busyTrail << state->busyId().value_or("-"); });
    }

    const DictateSession& take(const char* id) const {
        for (const DictateSession& s : state->sessions())
            if (s.id == QLatin1String(id)) return s;
        throw std::runtime_error("no such take");
    }

    // The form fields of each run-again request.
    QList<QHash<QByteArray, QByteArray>> runs() const {
        QList<QHash<QByteArray, QByteArray>> out;
        for (const test::RecordedRequest& r : backend.requests("POST", "/dictate/sessions")) {
            QHash<QByteArray, QByteArray> fields;
            for (const test::FormPart& part : test::parseMultipart(r.header("content-type"), r.body)) fields.insert(part.name(), part.body);
            out << fields;
        }
        return out;
    }

    DeskBackend backend;
    std::shared_ptr<Outside> outside = std::make_shared<Outside>();
    std::vector<VoicePreset> presets{preset("p1", "Formal"), preset("p2", "Casual")};
    std::unique_ptr<HistoryPageState> state;
    QStringList busyTrail;
};

TEST_F(HistoryStateTest, LoadsTheLastTwentyTakesAndKeepsThemThroughAFailedReload) {
    EXPECT_TRUE(state->loading());
    test::run(state->load());
    EXPECT_FALSE(state->loading());
    ASSERT_EQ(state->sessions().size(), 3u);
    EXPECT_EQ(backend.requests("GET", "/dictate/sessions").last().query(), QByteArray("limit=20"));

    backend.fail("GET", "/dictate/sessions", "Service asleep", 503);
    test::run(state->load());
    EXPECT_EQ(state->error(), QStringLiteral("Service asleep"));
    EXPECT_EQ(state->sessions().size(), 3u);
    EXPECT_FALSE(state->loading());

    backend.answer("GET", "/dictate/sessions", "[]");
    test::run(state->load());
    EXPECT_FALSE(state->error());
    EXPECT_TRUE(state->sessions().empty());
}

TEST_F(HistoryStateTest, CopyPutsTheInsertedTextOnTheClipboard) {
    test::run(state->load());
    state->copy(take("a"));
    EXPECT_EQ(outside->clipboard, QStringList{"Hello there."});
    EXPECT_EQ(state->info(), QStringLiteral("Copied"));
    EXPECT_TRUE(outside->pasted.isEmpty());
}

TEST_F(HistoryStateTest, PasteAgainReportsTheNativeAnswer) {
    const struct {
        Outside::Next next;
        std::optional<QString> info;
        std::optional<QString> error;
    } cases[] = {
        {Outside::Next::ok, QStringLiteral("Pasted again"), std::nullopt},
        {Outside::Next::refused, std::nullopt, QStringLiteral("No target")},
        {Outside::Next::refusedSilently, std::nullopt, QStringLiteral("Paste failed")},
    };
    test::run(state->load());
    for (const auto& c : cases) {
        HistoryPageState fresh(backend.client(), [] { return std::vector<VoicePreset>{}; }, scripted(outside));
        test::run(fresh.load());
        outside->next = c.next;
        outside->pasted.clear();
        QStringList busy;
        QObject::connect(&fresh, &HistoryPageState::changed, [&] { busy << fresh.busyId().value_or("-"); });
        test::run(fresh.pasteAgain(fresh.sessions().front()));
        EXPECT_EQ(outside->pasted, QStringList{"Hello there."});
        EXPECT_EQ(fresh.info(), c.info);
        EXPECT_EQ(fresh.error(), c.error);
        EXPECT_EQ(busy, (QStringList{"a", "-"})) << "busy while the paste runs, cleared after";
    }
}

TEST_F(HistoryStateTest, RunAgainSendsTheTranscriptOrTheTextAndPastesTheTrimmedAnswer) {
    const struct {
        const char* take;
        const char* answer;
        QByteArray sentText;
        QStringList pasted;
    } cases[] = {
        {"a", R"({"text":"  Rewritten.  "})", "hello there", {"Rewritten."}},
        // A blank transcript runs the inserted text.
        {"b", R"({"text":"Again"})", "Only text", {"Again"}},
        // An empty or missing answer pastes nothing; the info still reads as a run.
        {"a", R"({"text":"   "})", "hello there", {}},
        {"a", R"({})", "hello there", {}},
    };
    test::run(state->load());
    for (const auto& c : cases) {
        backend.answer("POST", "/dictate/sessions", c.answer);
        outside->pasted.clear();
        const qsizetype loadsBefore = backend.requests("GET", "/dictate/sessions").size();
        const qsizetype runsBefore = runs().size();
        state->togglePicker(QString::fromLatin1(c.take));
        test::run(state->runAgain(take(c.take), preset("p2", "Casual")));
        ASSERT_EQ(runs().size(), runsBefore + 1);
        EXPECT_EQ(runs().last().value("text"), c.sentText) << c.take;
        EXPECT_EQ(runs().last().value("presetId"), QByteArray("p2"));
        EXPECT_FALSE(runs().last().contains("speech"));
        EXPECT_EQ(outside->pasted, c.pasted) << c.answer;
        EXPECT_EQ(state->info(), QStringLiteral("Ran as Casual and pasted"));
        EXPECT_FALSE(state->openId()) << "the run closes the preset choices";
        EXPECT_FALSE(state->busyId());
        EXPECT_EQ(backend.requests("GET", "/dictate/sessions").size(), loadsBefore + 1) << "the list reloads";
    }
}

TEST_F(HistoryStateTest, RunAgainWithNothingSpokenCallsNothing) {
    test::run(state->load());
    test::run(state->runAgain(take("c"), preset("p1", "Formal")));
    EXPECT_EQ(state->error(), QStringLiteral("Nothing to run again"));
    EXPECT_TRUE(runs().isEmpty());
    EXPECT_TRUE(outside->pasted.isEmpty());
}

TEST_F(HistoryStateTest, ARefusedRunOrPasteShowsItsMessageAndKeepsTheList) {
    test::run(state->load());
    backend.fail("POST", "/dictate/sessions", "Preset gone", 404);
    test::run(state->runAgain(take("a"), preset("p1", "Formal")));
    EXPECT_EQ(state->error(), QStringLiteral("Preset gone"));
    EXPECT_FALSE(state->info());
    EXPECT_FALSE(state->busyId());
    EXPECT_EQ(state->sessions().size(), 3u);
    EXPECT_TRUE(outside->pasted.isEmpty());

    backend.answer("POST", "/dictate/sessions", R"({"text":"Fine"})");
    outside->next = Outside::Next::refusedSilently;
    test::run(state->runAgain(take("a"), preset("p1", "Formal")));
    EXPECT_EQ(state->error(), QStringLiteral("Paste failed"));
    EXPECT_EQ(outside->pasted, QStringList{"Fine"});
}

TEST_F(HistoryStateTest, PickerTogglesOneTakeAtATime) {
    test::run(state->load());
    state->togglePicker(QStringLiteral("a"));
    EXPECT_EQ(state->openId(), QStringLiteral("a"));
    state->togglePicker(QStringLiteral("b"));
    EXPECT_EQ(state->openId(), QStringLiteral("b"));
    state->togglePicker(QStringLiteral("b"));
    EXPECT_FALSE(state->openId());
}

TEST_F(HistoryStateTest, AnAnswerAfterThePageClosedChangesNothing) {
    QCoro::Task<void> pending = state->load();
    state->dispose();
    test::run(std::move(pending));
    EXPECT_TRUE(state->sessions().empty());
    EXPECT_TRUE(state->loading());
}

TEST(HistoryWhen, TodayShowsTheTimeOtherDaysTheMonthAndDay) {
    test::ScopedTz tz("UTC");
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-07T15:00:00Z"), Qt::ISODate);
    const struct {
        const char* at;
        const char* expected;
    } cases[] = {
        {"2026-03-07T09:05:00Z", "09:05"},
        {"2026-03-07T00:00:00Z", "00:00"},
        {"2026-03-06T23:59:00Z", "3/6 23:59"},
        {"2025-03-07T09:05:00Z", "3/7 09:05"},
        {"2026-12-25T18:30:00Z", "12/25 18:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(historyWhenLabel(QDateTime::fromString(QString::fromLatin1(c.at), Qt::ISODate), now), QLatin1String(c.expected)) << c.at;
    EXPECT_EQ(historyWhenLabel(std::nullopt, now), QString());
}

// The page drawn offscreen.
class HistoryPageTest : public HistoryStateTest {
protected:
    HistoryPage& open() {
        page = std::make_unique<HistoryPage>(backend.client(), [this] { return presets; }, scripted(outside));
        page->resize(900, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->state().loading(); }, kBound));
        QCoreApplication::processEvents();
        return *page;
    }

    template <typename T>
    T* child(const QString& name) const {
        T* found = nullptr;
        for (T* w : page->findChildren<T*>(name))
            if (w->isVisibleTo(page.get())) found = w;
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    QStringList texts(const QString& name) const {
        QStringList out;
        for (const QLabel* l : page->findChildren<QLabel*>(name))
            if (l->isVisibleTo(page.get())) out << l->text();
        return out;
    }

    std::unique_ptr<HistoryPage> page;
};

TEST_F(HistoryPageTest, ListsTheTakesWithTheirTexts) {
    open();
    EXPECT_EQ(texts(QStringLiteral("historyText")), (QStringList{"Hello there.", "Only text", "(empty)"}));
    EXPECT_EQ(texts(QStringLiteral("historyApp")), (QStringList{"→ Mail", "→ Notes"}));
    EXPECT_EQ(page->findChildren<HistoryCard*>().size(), 3);
}

TEST_F(HistoryPageTest, RunAgainOffersTheSessionsPresetsAndTheyFollowItsChanges) {
    open();
    auto* card = page->findChild<HistoryCard*>(QStringLiteral("historyCard-a"));
    ASSERT_TRUE(card);
    QTest::mouseClick(card->findChild<QuietButton*>(QStringLiteral("historyRunToggle")), Qt::LeftButton);
    QCoreApplication::processEvents();
    card = page->findChild<HistoryCard*>(QStringLiteral("historyCard-a"));
    EXPECT_EQ(card->findChild<QuietButton*>(QStringLiteral("historyRunToggle"))->label(), QLatin1String("Cancel run"));
    EXPECT_TRUE(card->findChild<QuietButton*>(QStringLiteral("historyPreset-p2")));

    presets.push_back(preset("p3", "Bullets"));
    page->refresh();
    card = page->findChild<HistoryCard*>(QStringLiteral("historyCard-a"));
    auto* bullets = card->findChild<QuietButton*>(QStringLiteral("historyPreset-p3"));
    ASSERT_TRUE(bullets);
    QTest::mouseClick(bullets, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state().info().has_value(); }, kBound));
    EXPECT_EQ(page->state().info(), QStringLiteral("Ran as Bullets and pasted"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->state().busyId(); }, kBound));
    QCoreApplication::processEvents();
    EXPECT_EQ(child<DeskMessage>(QStringLiteral("historyInfo"))->text(), QLatin1String("Ran as Bullets and pasted"));
}

TEST_F(HistoryPageTest, EmptyHistoryShowsTheHintUnderRefresh) {
    backend.answer("GET", "/dictate/sessions", "[]");
    open();
    EXPECT_TRUE(child<QuietButton>(QStringLiteral("historyRefresh")));
    EXPECT_EQ(page->findChild<EmptyHint*>(QStringLiteral("historyEmpty"))->hint(),
              QLatin1String("No Dictate Sessions yet. Speak once and it will land here."));
    backend.answer("GET", "/dictate/sessions", kTakes);
    QTest::mouseClick(child<QuietButton>(QStringLiteral("historyRefresh")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state().sessions().size() == 3; }, kBound));
}

TEST_F(HistoryPageTest, AFailedFirstLoadShowsRetryAndNoEmptyState) {
    backend.fail("GET", "/dictate/sessions", "Service asleep", 503);
    open();
    auto* failure = page->findChild<BoardFailurePane*>(QStringLiteral("historyFailure"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), QLatin1String("Service asleep"));
    EXPECT_FALSE(page->findChild<EmptyHint*>(QStringLiteral("historyEmpty")));
    backend.answer("GET", "/dictate/sessions", kTakes);
    QTest::mouseClick(failure->retryButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state().sessions().size() == 3; }, kBound));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->findChild<BoardFailurePane*>(QStringLiteral("historyFailure")));
}

// The drawn page: paper behind, the error box in its danger tint above the cards.
TEST_F(HistoryPageTest, Screenshot) {
    open();
    backend.fail("GET", "/dictate/sessions", "Service asleep", 503);
    page->state().load();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->state().error().has_value(); }, kBound));
    QCoreApplication::processEvents();
    const QImage shot = page->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(900, 800) * shot.devicePixelRatio());
    EXPECT_TRUE(test::pixelIs(shot, QPoint(900 - 4, 800 - 4), QColor::fromRgba(Canvas::paper)));
    auto* error = child<DeskMessage>(QStringLiteral("historyError"));
    const QPoint inside = error->mapTo(page.get(), QPoint(6, error->height() / 2));
    EXPECT_TRUE(test::pixelIs(shot, inside, test::over(error->fill(), QColor::fromRgba(Canvas::paper))));
    auto* card = page->findChild<HistoryCard*>(QStringLiteral("historyCard-a"));
    ASSERT_TRUE(card);
    EXPECT_GT(card->mapTo(page.get(), QPoint(0, 0)).y(), error->mapTo(page.get(), QPoint(0, 0)).y());
    EXPECT_GE(card->width(), 400);
    // Kept for a look when asked.
    if (const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR"); !dir.isEmpty()) shot.save(dir + QStringLiteral("/history.png"));
}

}  // namespace test_history_page
}  // namespace tamvo
