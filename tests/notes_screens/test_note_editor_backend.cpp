// The note editor's state against the local backend, with every save held back longer than the
// typing pauses: rename, edit with a mention, tag, reopen and delete, and no conflict on the way.

#include "screens/notes/note_editor_state.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "app_rest/rest_test_util.h"
#include "backend/backend_fixture.h"
#include "clock/virtual_clock.h"
#include "support/test_env.h"

#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace note_editor_backend_test {

using namespace std::chrono_literals;

QCoro::Task<WorkspaceNote> slowUpdate(std::shared_ptr<const TamvoClient> client, Millis delay, QString id,
                                      nlohmann::ordered_json fields) {
    co_await clock().sleepFor(delay);
    WorkspaceNote saved = co_await client->updateNote(id, fields);
    co_return saved;
}

class NoteEditorAgainstBackend : public backend::test::BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        _token = signIn();
        client = std::make_shared<const TamvoClient>(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(_port),
                                                     test::fixedToken(_token));
    }

    NoteEditorBackend slowBackend(Millis delay) {
        NoteEditorBackend api = NoteEditorBackend::fromClient(client);
        api.update = [c = client, delay](QString id, nlohmann::ordered_json fields) {
            return slowUpdate(c, delay, std::move(id), std::move(fields));
        };
        return api;
    }

    // Moves virtual time on in small steps while the real requests run.
    bool settle(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                virtualClock.advance(50ms);
                return done();
            },
            20'000);
    }

    VirtualClock virtualClock;
    std::shared_ptr<const TamvoClient> client;
};

TEST_F(NoteEditorAgainstBackend, SlowSavesKeepEveryEditWithoutAConflict) {
    ScopedClock scoped(virtualClock);
    const WorkspaceNote seeds = test::run(client->createNote(QStringLiteral("Seeds")));
    const WorkspaceNote garden = test::run(client->createNote(QStringLiteral("Untitled Note")));
    std::vector<WorkspaceNote> saved;
    QStringList events;
    NoteEditorState::Actions actions;
    actions.saved = [&](WorkspaceNote n) { saved.push_back(n); };
    actions.deleted = [&](QString id) { events << QStringLiteral("deleted ") + id; };
    actions.back = [&] { events << QStringLiteral("back"); };
    auto state = std::make_unique<NoteEditorState>(garden, slowBackend(1500ms), actions);

    const QString body = QStringLiteral("Grow [@Seeds](note:%1) **early**\n> <b>not markup</b> ✓ مرحبا").arg(seeds.id);
    state->setTitle(QStringLiteral("Garden plan"));
    virtualClock.advance(700ms);
    state->setBody(body);
    virtualClock.advance(700ms);
    state->setTagInput(QStringLiteral("  #Veg, Plot "));
    state->addTag();
    ASSERT_TRUE(settle([&] { return !state->hasPending(); }));
    EXPECT_FALSE(state->saveError()) << state->saveError()->toStdString();
    EXPECT_GE(saved.size(), 2u);

    const WorkspaceNote stored = test::run(client->getNote(garden.id));
    EXPECT_EQ(stored.title, QStringLiteral("Garden plan"));
    EXPECT_EQ(stored.body, body);
    EXPECT_EQ(stored.tags(), QStringList{QStringLiteral("veg plot")});
    EXPECT_EQ(stored.version, state->note().version);
    const std::vector<BacklinkView> backlinks = test::run(client->getBacklinks(seeds.id));
    ASSERT_EQ(backlinks.size(), 1u);
    EXPECT_EQ(backlinks[0].sourceNoteId, garden.id);

    // Leaving within the pause still sends the edit, after the save in flight.
    state->setBody(body + QStringLiteral("\nmore"));
    virtualClock.advance(600ms);
    state->setBody(body + QStringLiteral("\nmore and last"));
    state.reset();
    ASSERT_TRUE(settle([&] { return test::run(client->getNote(garden.id)).body.endsWith(QStringLiteral("last")); }));

    // Reopened, the note is what was typed; deleting it leaves.
    const WorkspaceNote reopened = test::run(client->getNote(garden.id));
    state = std::make_unique<NoteEditorState>(reopened, slowBackend(0ms), actions);
    EXPECT_EQ(state->body(), body + QStringLiteral("\nmore and last"));
    EXPECT_EQ(saved.back().version, reopened.version);
    test::run(state->deleteNote());
    EXPECT_EQ(events, (QStringList{QStringLiteral("deleted ") + garden.id, QStringLiteral("back")}));
    EXPECT_THROW(test::run(client->getNote(garden.id)), TamvoClientException);
}

}  // namespace note_editor_backend_test
}  // namespace tamvo
