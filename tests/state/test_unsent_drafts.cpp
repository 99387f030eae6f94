#include "state/unsent_drafts.h"

#include "../desk_boards/desk_backend.h"
#include "platform/debug_log.h"
#include "support/log_entries.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tamvo {
namespace test_unsent_drafts {

using Json = nlohmann::ordered_json;
using Stage = UnsentDraft::Stage;

const QString kAda = QStringLiteral("user-ada");
const QString kBob = QStringLiteral("user-bob");

UnsentDraft taskDraft(const QString& title, Stage stage = Stage::unreached) {
    UnsentDraft draft;
    draft.slot = QStringLiteral("task");
    draft.kind = UnsentKind::task;
    CreateTaskOptions options;
    options.body = QStringLiteral("two litres");
    options.tags = {QStringLiteral("shop")};
    draft.request = unsentTaskRequest(title, options);
    draft.form = {{"title", title.toStdString()}, {"expanded", true}};
    draft.reason = QStringLiteral("Cannot reach the server.");
    draft.stage = stage;
    return draft;
}

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The descriptions of the kept items, one a draft.
QStringList draftFiles() {
    QStringList files;
    for (const QString& item : QDir(KeptWork::defaultFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists(KeptWork::defaultFolder() + u'/' + item + QStringLiteral("/item.json")))
            files << item + QStringLiteral("/item.json");
    return files;
}

class UnsentDraftsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(UnsentDrafts::folder()).removeRecursively();
        QDir(KeptWork::defaultFolder()).removeRecursively();
        backend.answer("GET", "/workspace/tasks", "[]");
        backend.answer("POST", "/workspace/tasks", R"({"id":"t-new","title":"Buy milk","body":"two litres","status":"todo"})");
    }
    void TearDown() override {
        QDir(UnsentDrafts::folder()).removeRecursively();
        QDir(KeptWork::defaultFolder()).removeRecursively();
    }

    // A store for `account`, as the next start of the app makes it.
    std::unique_ptr<UnsentDrafts> storeOf(const QString& account) {
        auto store = std::make_unique<UnsentDrafts>(backend.client());
        store->setAccount(account);
        return store;
    }
    qsizetype posts() const { return backend.requests("POST", "/workspace/tasks").size(); }

    test::DeskBackend backend;
};

TEST_F(UnsentDraftsTest, AKeptDraftComesBackWholeAtTheNextStart) {
    UnsentDraft kept = taskDraft(QStringLiteral("Buy milk"), Stage::waiting);
    kept.form["title"] = "Buy milk  <b>ש</b>\u200f";
    storeOf(kAda)->keep(kept);

    const auto again = storeOf(kAda);
    const std::optional<UnsentDraft> read = again->draft(QStringLiteral("task"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, UnsentKind::task);
    EXPECT_EQ(read->request, kept.request);
    EXPECT_EQ(read->form, kept.form);
    EXPECT_EQ(read->reason, kept.reason);
    EXPECT_EQ(read->stage, Stage::waiting);
    EXPECT_GT(read->keptAt, 0);
}

TEST_F(UnsentDraftsTest, DraftsAreTheUsersAloneOnDisk) {
    // An older folder open to others is closed on the next write.
    const QString folder = KeptWork::defaultFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    storeOf(kAda)->keep(taskDraft(QStringLiteral("Buy milk")));
    EXPECT_EQ(modeOf(folder), 0700);
    const QStringList files = draftFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) EXPECT_EQ(modeOf(folder + u'/' + name), 0600) << name.toStdString();
    // Under the user's data, which survives a logout, not the runtime folder.
    EXPECT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << folder.toStdString();
}

TEST_F(UnsentDraftsTest, AnotherAccountNeitherSeesNorSendsThem) {
    storeOf(kAda)->keep(taskDraft(QStringLiteral("Buy milk")));

    const auto bob = storeOf(kBob);
    EXPECT_FALSE(bob->draft(QStringLiteral("task")));
    EXPECT_TRUE(bob->drafts().empty());
    bob->recover();
    test::run(bob->send(QStringLiteral("task")));
    EXPECT_EQ(posts(), 0);

    // Switching accounts on one store: Ada's come back with her, and go with her.
    bob->setAccount(kAda);
    EXPECT_TRUE(bob->draft(QStringLiteral("task")));
    bob->setAccount(kBob);
    EXPECT_FALSE(bob->draft(QStringLiteral("task")));
}

TEST_F(UnsentDraftsTest, AnUnreadableFileIsLoggedAndTheOthersStillLoad) {
    DebugLog::start();
    storeOf(kAda)->keep(taskDraft(QStringLiteral("Buy milk")));
    // An earlier version's file that cannot be read.
    ASSERT_TRUE(QDir().mkpath(UnsentDrafts::folder()));
    const QString broken = UnsentDrafts::folder() + QStringLiteral("/broken.json");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"origin": "secret words the user typed)");
    file.close();

    const auto again = storeOf(kAda);
    EXPECT_TRUE(again->draft(QStringLiteral("task"))) << "the readable draft is lost";
    EXPECT_TRUE(QFile::exists(broken)) << "the unreadable file is kept for a look";
    const std::vector<test::LogEntry> log = test::debugLogEntries(DebugLog::filePath());
    const auto said = std::find_if(log.rbegin(), log.rend(), [&](const test::LogEntry& e) {
        return e.area == QLatin1String("unsent") && e.message.contains(broken);
    });
    ASSERT_NE(said, log.rend()) << "nothing said of the unreadable file";
    EXPECT_FALSE(said->message.contains(QLatin1String("secret words"))) << "the log holds the user's text";
}

TEST_F(UnsentDraftsTest, ADraftThatNeverArrivedGoesOnceWhenTheBackendAnswers) {
    backend.server().goDown();
    auto store = storeOf(kAda);
    store->keep(taskDraft(QStringLiteral("Buy milk")));
    // Still down: it stays, still to go by itself.
    test::run(store->send(QStringLiteral("task")));
    ASSERT_TRUE(store->draft(QStringLiteral("task")));
    EXPECT_EQ(store->draft(QStringLiteral("task"))->stage, Stage::unreached);

    ASSERT_TRUE(backend.server().comeBack());
    QSignalSpy delivered(store.get(), &UnsentDrafts::delivered);
    // The backend answers twice in a row, then again once the draft went.
    store->recover();
    store->recover();
    ASSERT_TRUE(delivered.count() > 0 || delivered.wait(10000));
    store->recover();
    EXPECT_FALSE(store->sending(QStringLiteral("task")));
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(delivered.count(), 1);
    EXPECT_FALSE(store->draft(QStringLiteral("task")));
    EXPECT_TRUE(draftFiles().isEmpty()) << "a delivered draft stays on disk";
    const Json sent = Json::parse(backend.requests("POST", "/workspace/tasks").front().body.toStdString());
    EXPECT_EQ(sent.value("title", ""), "Buy milk");
    EXPECT_EQ(sent.value("body", ""), "two litres");
}

// The app ended after the draft went out and before the answer came: the next start sends it
// again with the key it went with, so that the backend makes it once.
TEST_F(UnsentDraftsTest, ASendCutShortGoesAgainWithItsKey) {
    auto first = storeOf(kAda);
    first->keep(taskDraft(QStringLiteral("Buy milk")));
    const QString key = first->draft(QStringLiteral("task"))->key;
    ASSERT_FALSE(key.isEmpty());
    backend.fail("POST", "/workspace/tasks", "Service Unavailable", 503);
    test::run(first->send(QStringLiteral("task")));
    ASSERT_EQ(first->draft(QStringLiteral("task"))->stage, Stage::sending) << "a 503 leaves the outcome open";
    first.reset();

    backend.answer("POST", "/workspace/tasks", R"({"id":"t-new","title":"Buy milk","body":"two litres","status":"todo"})");
    const auto again = storeOf(kAda);
    QSignalSpy delivered(again.get(), &UnsentDrafts::delivered);
    again->recover();
    ASSERT_TRUE(delivered.count() > 0 || delivered.wait(10000));
    const auto posted = backend.requests("POST", "/workspace/tasks");
    ASSERT_EQ(posted.size(), 2);
    for (const auto& request : posted) EXPECT_EQ(request.header("Idempotency-Key"), key.toUtf8());
    EXPECT_TRUE(backend.requests("GET", "/workspace/tasks").isEmpty()) << "a keyed draft needs no look first";
    EXPECT_FALSE(again->draft(QStringLiteral("task")));
    EXPECT_TRUE(draftFiles().isEmpty());
}

// Drafts an earlier version kept are taken over for their account; one it had sent without a key
// before it ended is looked for on the backend before it goes again.
TEST_F(UnsentDraftsTest, DraftsAnEarlierVersionKeptAreTakenOver) {
    const struct {
        const char* listed;
        qsizetype posts;
    } cases[] = {
        {R"([{"id":"t-old","title":"Buy milk","body":"two litres","status":"todo"},)"
         R"({"id":"t-arrived","title":"Buy milk","body":"two litres","status":"todo"}])", 0},
        {R"([{"id":"t-old","title":"Buy milk","body":"two litres","status":"todo"}])", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        SetUp();
        backend.server().requests.clear();
        const QString origin = backend.client()->apiBase();
        const Json old{{"origin", origin.toStdString()}, {"account", kAda.toStdString()}, {"slot", "task"}, {"kind", "task"},
                       {"request", unsentTaskRequest(QStringLiteral("Buy milk"), CreateTaskOptions{QStringLiteral("two litres")})},
                       {"form", Json::object()}, {"reason", ""}, {"stage", "sending"}, {"before", Json::array({"t-old"})}, {"keptAt", 5}};
        ASSERT_TRUE(QDir().mkpath(UnsentDrafts::folder()));
        const QByteArray digest = QCryptographicHash::hash((origin + u'\n' + kAda + QStringLiteral("\ntask")).toUtf8(), QCryptographicHash::Sha256).toHex();
        QFile file(UnsentDrafts::folder() + u'/' + QString::fromLatin1(digest) + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(old.dump()));
        file.close();
        backend.answer("GET", "/workspace/tasks", c.listed);

        EXPECT_FALSE(storeOf(kBob)->draft(QStringLiteral("task"))) << "another account's draft";
        const auto again = storeOf(kAda);
        ASSERT_TRUE(again->draft(QStringLiteral("task")));
        EXPECT_FALSE(QFileInfo::exists(file.fileName())) << "the old file stays beside the store's";
        QSignalSpy delivered(again.get(), &UnsentDrafts::delivered);
        again->recover();
        ASSERT_TRUE(delivered.count() > 0 || delivered.wait(10000));
        EXPECT_EQ(posts(), c.posts);
        EXPECT_FALSE(again->draft(QStringLiteral("task")));
    }
}

TEST_F(UnsentDraftsTest, ADraftTheBackendRefusedWaitsForTheUser) {
    backend.fail("POST", "/workspace/tasks", "Title too long", 422);
    auto store = storeOf(kAda);
    store->keep(taskDraft(QStringLiteral("Buy milk")));
    test::run(store->send(QStringLiteral("task")));
    ASSERT_TRUE(store->draft(QStringLiteral("task")));
    EXPECT_EQ(store->draft(QStringLiteral("task"))->stage, Stage::waiting);
    EXPECT_EQ(store->draft(QStringLiteral("task"))->reason, QLatin1String("Title too long"));
    store->recover();
    EXPECT_FALSE(store->sending(QStringLiteral("task"))) << "a refused draft went again without the user";
    EXPECT_EQ(posts(), 1);

    // Discarded, it is gone from disk too.
    store->discard(QStringLiteral("task"));
    EXPECT_TRUE(draftFiles().isEmpty());
    EXPECT_FALSE(storeOf(kAda)->draft(QStringLiteral("task")));
}

}  // namespace test_unsent_drafts
}  // namespace tamvo
