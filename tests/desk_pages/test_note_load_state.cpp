#include "screens/desk_pages/desk_note_load_state.h"
#include "support/test_env.h"

#include <QHash>

#include <gtest/gtest.h>

#include <coroutine>
#include <stdexcept>
#include <utility>

namespace tamvo {
namespace test_note_load_state {

WorkspaceNote note(const char* id, int64_t version = 1) {
    WorkspaceNote n;
    n.id = QString::fromUtf8(id);
    n.title = QStringLiteral("Note ") + n.id;
    n.version = version;
    return n;
}

// A backend whose answers the test releases one by one; a released fetch resumes inside answer().
class Backend {
public:
    struct Answer {
        std::optional<WorkspaceNote> note;  // none: the fetch fails
    };

    // A fetch still waiting when the test ends fails, so that whatever awaits it ends too instead
    // of staying suspended for good.
    ~Backend() {
        for (const std::shared_ptr<Slot>& slot : std::exchange(_waiting, {})) std::exchange(slot->handle, {}).resume();
    }

    QCoro::Task<WorkspaceNote> fetch(QString id) {
        requests.append(id);
        auto slot = std::make_shared<Slot>();
        _waiting.insert(id, slot);
        co_await Awaiter{slot.get()};
        if (!slot->answer.note) throw std::runtime_error("404");
        co_return *slot->answer.note;
    }
    void answer(const QString& id, std::optional<WorkspaceNote> note) {
        const std::shared_ptr<Slot> slot = _waiting.take(id);
        ASSERT_TRUE(slot) << "no fetch waits for " << id.toStdString();
        slot->answer = Answer{std::move(note)};
        std::exchange(slot->handle, {}).resume();
    }

    QStringList requests;

private:
    struct Slot {
        Answer answer;
        std::coroutine_handle<> handle;
    };
    // Borrows the slot that fetch() holds; an owning awaiter would lose a reference, as GCC 12
    // destroys a brace-initialised awaiter temporary twice.
    struct Awaiter {
        Slot* slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { slot->handle = handle; }
        void await_resume() const noexcept {}
    };
    QHash<QString, std::shared_ptr<Slot>> _waiting;
};

class NoteLoad : public ::testing::Test {
protected:
    std::unique_ptr<DeskNoteLoadState> make(const char* id) {
        DeskNoteSource source;
        source.cached = [this](const QString& noteId) -> std::optional<WorkspaceNote> {
            if (cache.contains(noteId)) return cache.value(noteId);
            return std::nullopt;
        };
        source.fetch = [this](QString noteId) { return backend.fetch(std::move(noteId)); };
        source.upsert = [this](WorkspaceNote n) {
            upserts.append(n.id);
            cache.insert(n.id, n);
        };
        auto state = std::make_unique<DeskNoteLoadState>(QString::fromUtf8(id), std::move(source));
        QObject::connect(state.get(), &DeskNoteLoadState::changed, [this] { ++changes; });
        return state;
    }

    Backend backend;
    QHash<QString, WorkspaceNote> cache;
    QStringList upserts;
    int changes = 0;
};

using View = DeskNoteLoadState::View;

TEST_F(NoteLoad, StartsAsALoadingBlank) {
    auto state = make("a");
    EXPECT_EQ(state->view(), View::Blank);
    EXPECT_TRUE(state->loading());
    EXPECT_FALSE(state->loadedId());
    EXPECT_TRUE(backend.requests.isEmpty());
}

TEST_F(NoteLoad, ACachedNoteShowsAtOnceThenTheFetchedCopy) {
    cache.insert(QStringLiteral("a"), note("a", 1));
    auto state = make("a");
    state->dependenciesChanged();
    ASSERT_EQ(state->view(), View::Editor);
    EXPECT_EQ(state->note()->version, 1);
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(backend.requests, QStringList{"a"}) << "fetched again although cached";
    backend.answer(QStringLiteral("a"), note("a", 2));
    EXPECT_EQ(state->note()->version, 2);
    EXPECT_EQ(upserts, QStringList{"a"});
    EXPECT_EQ(cache.value(QStringLiteral("a")).version, 2);
}

TEST_F(NoteLoad, AnUncachedNoteShowsOnceFetched) {
    auto state = make("a");
    state->dependenciesChanged();
    EXPECT_EQ(state->view(), View::Blank);
    EXPECT_EQ(state->loadedId(), QStringLiteral("a"));
    backend.answer(QStringLiteral("a"), note("a"));
    EXPECT_EQ(state->view(), View::Editor);
    EXPECT_EQ(state->note()->id, QStringLiteral("a"));
}

TEST_F(NoteLoad, AFailedFetchWithoutCacheShowsTheNotesBoard) {
    auto state = make("a");
    state->dependenciesChanged();
    backend.answer(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(state->view(), View::NotesBoard);
    EXPECT_FALSE(state->loading());
    EXPECT_TRUE(upserts.isEmpty());
}

TEST_F(NoteLoad, AFailedFetchKeepsTheCachedCopy) {
    cache.insert(QStringLiteral("a"), note("a", 3));
    auto state = make("a");
    state->dependenciesChanged();
    backend.answer(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(state->view(), View::Editor);
    EXPECT_EQ(state->note()->version, 3);
}

TEST_F(NoteLoad, AnAnswerForThePreviousNoteIsDropped) {
    auto state = make("a");
    state->dependenciesChanged();
    state->setNoteId(QStringLiteral("b"));
    EXPECT_EQ(state->view(), View::Blank);
    EXPECT_EQ(backend.requests, (QStringList{"a", "b"}));
    backend.answer(QStringLiteral("a"), note("a"));
    EXPECT_EQ(state->view(), View::Blank) << "a's answer does not show";
    EXPECT_TRUE(upserts.isEmpty()) << "nor goes into the desk's list";
    backend.answer(QStringLiteral("b"), note("b"));
    EXPECT_EQ(state->note()->id, QStringLiteral("b"));
    EXPECT_EQ(upserts, QStringList{"b"});
}

TEST_F(NoteLoad, AFailureForThePreviousNoteLeavesTheCurrentOneLoading) {
    auto state = make("a");
    state->dependenciesChanged();
    state->setNoteId(QStringLiteral("b"));
    backend.answer(QStringLiteral("a"), std::nullopt);
    EXPECT_EQ(state->view(), View::Blank) << "b is still on its way; no notes board in between";
    EXPECT_TRUE(state->loading());
    backend.answer(QStringLiteral("b"), note("b"));
    EXPECT_EQ(state->view(), View::Editor);
}

TEST_F(NoteLoad, AnAnswerForAnotherIdIsDropped) {
    auto state = make("a");
    state->dependenciesChanged();
    backend.answer(QStringLiteral("a"), note("x"));
    EXPECT_EQ(state->view(), View::Blank);
    EXPECT_TRUE(upserts.isEmpty());
}

TEST_F(NoteLoad, NewDependenciesDoNotReloadTheSameNote) {
    auto state = make("a");
    state->dependenciesChanged();
    state->dependenciesChanged();
    EXPECT_EQ(backend.requests.size(), 1) << "loaded id already a";
    backend.answer(QStringLiteral("a"), note("a"));
    state->dependenciesChanged();
    EXPECT_EQ(backend.requests.size(), 1);
    state->setNoteId(QStringLiteral("a"));
    EXPECT_EQ(backend.requests.size(), 1) << "the same id is no rebuild for another note";
}

TEST_F(NoteLoad, AShownNoteOfTheRouteNeedsNoLoad) {
    auto state = make("a");
    state->showSaved(note("a", 5));
    state->dependenciesChanged();
    EXPECT_TRUE(backend.requests.isEmpty());
    EXPECT_EQ(state->note()->version, 5);
}

TEST_F(NoteLoad, ASavedNoteBecomesTheShownNote) {
    cache.insert(QStringLiteral("a"), note("a", 1));
    auto state = make("a");
    state->dependenciesChanged();
    const int before = changes;
    state->showSaved(note("a", 7));
    EXPECT_EQ(state->note()->version, 7);
    EXPECT_GT(changes, before);
}

TEST_F(NoteLoad, AnAnswerAfterTheBodyWentAwayIsDropped) {
    auto state = make("a");
    state->dependenciesChanged();
    state.reset();
    backend.answer(QStringLiteral("a"), note("a"));
    EXPECT_TRUE(upserts.isEmpty());
}

TEST_F(NoteLoad, RebuildingForAnotherNoteResets) {
    cache.insert(QStringLiteral("a"), note("a"));
    auto state = make("a");
    state->dependenciesChanged();
    backend.answer(QStringLiteral("a"), note("a"));
    ASSERT_EQ(state->view(), View::Editor);
    state->setNoteId(QStringLiteral("b"));
    EXPECT_EQ(state->noteId(), QStringLiteral("b"));
    EXPECT_FALSE(state->note());
    EXPECT_TRUE(state->loading());
    EXPECT_EQ(state->loadedId(), QStringLiteral("b"));
}

}  // namespace
}  // namespace tamvo

