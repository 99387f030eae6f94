// The task and reminder composers beside the draft they keep in the store of unsent input: its
// reason shown while it is kept, the composer afresh once it went or was discarded.

#include "screens/boards/reminder_composer_state.h"
#include "screens/boards/task_composer_state.h"

#include "../desk_boards/desk_backend.h"
#include "support/test_env.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace tamvo {
namespace test_composer_kept_drafts {

using Json = nlohmann::ordered_json;
using Stage = UnsentDraft::Stage;

// One board's composer as the test drives it.
struct Composer {
    QString slot;
    UnsentKind kind;
    QByteArray path;
    QByteArray created;
    Json request;
    Json form;
    QString entry;  // how its kept words name the draft
    // Typed and sent, the send never reaching the backend: it waits to go again by itself.
    std::function<void()> typeAndFailUnreached;
    std::function<void(UnsentDrafts&)> keepIn;
    std::function<std::optional<QString>()> error;
    std::function<bool()> resendPending;
    // Nothing typed, every choice as on a fresh composer.
    std::function<bool()> afresh;
};

Composer taskComposer() {
    auto state = std::make_shared<TaskComposerState>(
        [](QString, CreateTaskOptions) -> QCoro::Task<std::optional<SendRefusal>> {
            co_return SendRefusal(QStringLiteral("Cannot reach the server."), true);
        },
        QStringLiteral("2026-03-03"), QTimeZone("Europe/Berlin"));
    return {QStringLiteral("task"),
            UnsentKind::task,
            "/workspace/tasks",
            R"({"id":"t-new","title":"Buy milk","status":"todo"})",
            unsentTaskRequest(QStringLiteral("Buy milk"), {}),
            {{"title", "Buy milk"}},
            QStringLiteral("Your task"),
            [state] {
                state->setTitle(QStringLiteral("Buy milk"));
                test::run(state->submit());
            },
            [state](UnsentDrafts& drafts) { state->keepUnsentIn(drafts, QStringLiteral("task")); },
            [state] { return state->error(); },
            [state] { return state->resendPending(); },
            [state] { return state->title().isEmpty() && state->body().isEmpty() && state->tags().isEmpty(); }};
}

Composer reminderComposer() {
    auto state = std::make_shared<ReminderComposerState>([](QString, QString) {}, QTimeZone("Europe/Berlin"));
    return {QStringLiteral("reminder"),
            UnsentKind::reminder,
            "/workspace/reminders",
            R"({"id":"r-new","message":"Water the plants","remindAt":"2026-03-03T12:00:00Z","status":"pending"})",
            {{"message", "Water the plants"}, {"remindAt", "2026-03-03T12:00:00.000Z"}},
            {{"message", "Water the plants"}},
            QStringLiteral("Your reminder"),
            [state] {
                state->setMessage(QStringLiteral("Water the plants"));
                state->submit();
                state->settle(SendRefusal(QStringLiteral("Cannot reach the server."), true));
            },
            [state](UnsentDrafts& drafts) { state->keepUnsentIn(drafts, QStringLiteral("reminder")); },
            [state] { return state->error(); },
            [state] { return state->resendPending(); },
            [state] { return state->message().isEmpty() && state->preset() == PresetChoice::h1; }};
}

class ComposerKeptDraftsTest : public ::testing::Test {
protected:
    void SetUp() override { QDir(KeptWork::defaultFolder()).removeRecursively(); }
    void TearDown() override { QDir(KeptWork::defaultFolder()).removeRecursively(); }

    test::DeskBackend backend;
};

// A draft kept in the store shows its reason in the composer, and the store, not the composer,
// sends it again; once it was delivered, or discarded, the reason goes and the composer starts
// afresh.
TEST_F(ComposerKeptDraftsTest, AKeptDraftsReasonStaysBesideItUntilItGoes) {
    const struct {
        const char* name;
        Composer (*make)();
        Stage stage;
    } cases[] = {
        {"task never reached", &taskComposer, Stage::unreached},
        {"task refused", &taskComposer, Stage::waiting},
        {"reminder never reached", &reminderComposer, Stage::unreached},
        {"reminder refused", &reminderComposer, Stage::waiting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const Composer composer = c.make();
        UnsentDrafts store(backend.client());
        store.setAccount(QStringLiteral("user-ada"));
        composer.typeAndFailUnreached();
        ASSERT_TRUE(composer.resendPending());

        UnsentDraft draft;
        draft.slot = composer.slot;
        draft.kind = composer.kind;
        draft.request = composer.request;
        draft.form = composer.form;
        draft.reason = QStringLiteral("Backend asleep.");
        draft.stage = c.stage;
        store.keep(draft);
        composer.keepIn(store);
        EXPECT_EQ(composer.error(), c.stage == Stage::unreached
                                        ? QStringLiteral("Backend asleep. ") + composer.entry +
                                              QStringLiteral(" is kept and sent as soon as the server answers.")
                                        : QStringLiteral("Backend asleep."));
        EXPECT_FALSE(composer.resendPending()) << "the composer would send the kept draft beside the store";
        EXPECT_FALSE(composer.afresh());

        if (c.stage == Stage::unreached) {
            // The backend answers again: the store sends it.
            backend.answer("POST", composer.path, composer.created);
            QSignalSpy delivered(&store, &UnsentDrafts::delivered);
            store.recover();
            ASSERT_TRUE(delivered.count() > 0 || delivered.wait(10000));
        } else {
            store.discard(composer.slot);
        }
        EXPECT_FALSE(store.draft(composer.slot));
        EXPECT_FALSE(composer.error());
        EXPECT_TRUE(composer.afresh());
    }
}

}  // namespace test_composer_kept_drafts
}  // namespace tamvo
