#include "kept/kept_work.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>

#include <deque>
#include <sys/stat.h>

namespace tamvo {
namespace test_kept_work {

using Json = nlohmann::ordered_json;

const QString kHere = QStringLiteral("http://127.0.0.1:8787/api/v1");
const QString kThere = QStringLiteral("https://api.example.org/api/v1");
const KeptOwner kAda{kHere, QStringLiteral("user-ada"), QStringLiteral("sign-in-ada")};
const KeptOwner kBob{kHere, QStringLiteral("user-bob"), QStringLiteral("sign-in-bob")};
const KeptOwner kAdaThere{kThere, QStringLiteral("user-ada"), QStringLiteral("sign-in-ada-there")};

// A failure as the roads' senders throw it.
struct Refusal : std::exception {
    explicit Refusal(SendFailure f) : failure(f) {}
    SendFailure failure;
};

KeptSendFailure readFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Refusal& refusal) {
        return {refusal.failure, QStringLiteral("status %1").arg(refusal.failure.status)};
    }
}

// A backend that makes one thing per Idempotency-Key, as the stand-in does, and answers as each
// test scripts it.
struct Backend {
    enum class Answer {
        made,
        // The request arrived and the thing was made, but its answer never came back.
        madeButLost,
        unavailable,
        refused,
        timeout,
    };
    std::deque<Answer> script;
    QHash<QString, int> made;
    int calls = 0;
    // Run when a send arrives, before it is answered.
    std::function<void(const KeptItem&)> onSend;

    KeptWork::Sender sender() {
        return [this](KeptItem item) -> QCoro::Task<void> {
            ++calls;
            if (onSend) onSend(item);
            const Answer answer = script.empty() ? Answer::made : script.front();
            if (!script.empty()) script.pop_front();
            const bool repeat = made.contains(item.key);
            switch (answer) {
            case Answer::made:
                if (!repeat) made[item.key] = 1;
                co_return;
            case Answer::madeButLost:
                if (!repeat) made[item.key] = 1;
                throw Refusal({SendFailure::Kind::noAnswer, 0, true});
            case Answer::unavailable:
                throw Refusal({SendFailure::Kind::status, 503, true});
            case Answer::refused:
                throw Refusal({SendFailure::Kind::status, 400, true});
            case Answer::timeout:
                throw Refusal({SendFailure::Kind::noAnswer, 0, true});
            }
        };
    }
    int things() const {
        int total = 0;
        for (int count : made) total += count;
        return total;
    }
};

class KeptWorkTest : public ::testing::Test {
protected:
    void SetUp() override { QDir(KeptWork::defaultFolder()).removeRecursively(); }
    void TearDown() override {
        QDir(KeptWork::defaultFolder()).removeRecursively();
        QDir(QDir::tempPath() + QStringLiteral("/kept-elsewhere")).removeRecursively();
    }

    static KeptItem take(const KeptOwner& owner, KeptState state = KeptState::kept) {
        KeptItem item;
        item.key = KeptWork::newKey();
        item.kind = KeptKind::take;
        item.owner = owner;
        item.state = state;
        item.data = {{"presetId", "p-1"}, {"appLabel", "Mousepad <b>\u05e9</b>"}};
        item.files = {QStringLiteral("take.wav")};
        return item;
    }
    // Keeps `item` with its file, as a road does.
    static QString keep(const KeptItem& item) {
        KeptWork store;
        EXPECT_TRUE(store.put(item));
        EXPECT_TRUE(store.attach(item.key, QStringLiteral("take.wav"), QByteArray("RIFF....WAVE", 12)));
        return item.key;
    }
    static KeptDelivery deliver(const QString& key, const KeptOwner& owner, Backend& backend) {
        // A new store object each time: what one start keeps, the next one reads.
        return test::run(KeptWork().deliver(key, owner, backend.sender(), &readFailure));
    }
    static std::vector<KeptItem> takesOf(const KeptOwner& owner) { return KeptWork().items(KeptKind::take, owner); }
};

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST_F(KeptWorkTest, AnItemComesBackWholeAfterARestartPrivateToTheUser) {
    KeptItem kept = take(kAda);
    kept.slot = QStringLiteral("composer");
    kept.reason = QStringLiteral("Cannot reach the server.");
    const QString key = keep(kept);

    const std::optional<KeptItem> read = KeptWork().item(key);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, KeptKind::take);
    EXPECT_EQ(read->owner, kAda);
    EXPECT_EQ(read->data, kept.data);
    EXPECT_EQ(read->slot, kept.slot);
    EXPECT_EQ(read->reason, kept.reason);
    EXPECT_GT(read->madeAt, 0);
    EXPECT_EQ(KeptWork().readFile(key, QStringLiteral("take.wav")), QByteArray("RIFF....WAVE", 12));
    EXPECT_EQ(modeOf(KeptWork::defaultFolder()), 0700);
    EXPECT_EQ(modeOf(KeptWork::defaultFolder() + u'/' + key), 0700);
    EXPECT_EQ(modeOf(KeptWork::defaultFolder() + u'/' + key + QStringLiteral("/item.json")), 0600);
    EXPECT_EQ(modeOf(KeptWork().pathOf(key, QStringLiteral("take.wav"))), 0600);
}

TEST_F(KeptWorkTest, ItemsAreListedOldestFirst) {
    KeptItem first = take(kAda);
    first.madeAt = 1000;
    KeptItem second = take(kAda);
    second.madeAt = 2000;
    keep(second);
    keep(first);
    const std::vector<KeptItem> listed = takesOf(kAda);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].key, first.key);
    EXPECT_EQ(listed[1].key, second.key);
}

// Who may send an item: its own account on its own backend, and nobody else.
struct OwnerCase {
    const char* name;
    KeptOwner made;
    KeptOwner signedIn;
    bool sent;
};

void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class KeptOwnerTest : public KeptWorkTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(KeptOwnerTest, AnItemGoesOnlyForItsOwnAccountAndBackend) {
    const OwnerCase& c = GetParam();
    Backend backend;
    const QString key = keep(take(c.made));

    const KeptDelivery delivery = deliver(key, c.signedIn, backend);
    EXPECT_EQ(delivery, c.sent ? KeptDelivery::delivered : KeptDelivery::notOwner);
    EXPECT_EQ(backend.calls, c.sent ? 1 : 0);
    EXPECT_EQ(takesOf(c.signedIn).empty(), true);
    if (c.sent) return;
    // Untouched, and it goes once its own account signs in there again.
    const std::optional<KeptItem> waiting = KeptWork().item(key);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->state, KeptState::kept);
    EXPECT_EQ(takesOf(c.made).size(), 1u);
    KeptOwner again = c.made;
    again.signIn = QStringLiteral("a later sign-in");
    if (again.account.isEmpty()) again = c.made;
    EXPECT_EQ(deliver(key, again, backend), KeptDelivery::delivered);
    EXPECT_EQ(backend.things(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, KeptOwnerTest,
    ::testing::Values(OwnerCase{"same", kAda, kAda, true},
                      OwnerCase{"sameAccountNewSignIn", kAda, {kHere, kAda.account, QStringLiteral("new")}, true},
                      OwnerCase{"anotherAccount", kAda, kBob, false},
                      OwnerCase{"anotherBackend", kAda, kAdaThere, false},
                      OwnerCase{"nobody", kAda, {}, false},
                      OwnerCase{"accountNotKnownYet", kAda, {kHere, {}, kAda.signIn}, false},
                      OwnerCase{"madeBeforeTheAccountWasKnown", {kHere, {}, kAda.signIn}, kAda, true},
                      OwnerCase{"anotherSignInBeforeItsAccountWasKnown", {kHere, {}, kAda.signIn}, kBob, false}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

TEST_F(KeptWorkTest, AnItemMadeBeforeItsAccountWasKnownIsThatAccountsOnceLearnt) {
    const KeptOwner unknown{kHere, {}, QStringLiteral("sign-in-1")};
    const QString key = keep(take(unknown));
    KeptWork store;
    store.rememberAccount(kHere, unknown.signIn, kAda.account);
    EXPECT_EQ(store.accountOf(kHere, unknown.signIn), kAda.account);
    EXPECT_TRUE(store.accountOf(kThere, unknown.signIn).isEmpty());
    store.adopt(kHere, unknown.signIn, kAda.account);

    // The account signs in anew later (another sign-in): the item is still its own, and nobody
    // else's.
    Backend backend;
    EXPECT_EQ(deliver(key, kBob, backend), KeptDelivery::notOwner);
    EXPECT_EQ(deliver(key, {kHere, kAda.account, QStringLiteral("sign-in-2")}, backend), KeptDelivery::delivered);
    EXPECT_EQ(backend.things(), 1);
}

// A send and what each later start does with the item, whatever the backend answered.
struct SendCase {
    const char* name;
    std::vector<Backend::Answer> answers;
    // What each try came to; a restart (a new store object) comes before every try.
    std::vector<KeptDelivery> tries;
    KeptState stateAfterFirst;
    bool heldAfterFirst;
    // Things the backend holds in the end.
    int things;
};

void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

class KeptSendTest : public KeptWorkTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(KeptSendTest, EachTryGoesWithTheSameKeyAndTheBackendMakesItOnce) {
    const SendCase& c = GetParam();
    Backend backend;
    backend.script.assign(c.answers.begin(), c.answers.end());
    QStringList keys;
    backend.onSend = [&keys](const KeptItem& item) {
        keys << item.key;
        // On disk as on its way before it goes.
        EXPECT_EQ(KeptWork().item(item.key)->state, KeptState::sending);
    };
    const QString key = keep(take(kAda));

    for (size_t i = 0; i < c.tries.size(); ++i) {
        EXPECT_EQ(deliver(key, kAda, backend), c.tries[i]) << "try " << i;
        if (i > 0) continue;
        const std::optional<KeptItem> after = KeptWork().item(key);
        if (c.tries[0] == KeptDelivery::delivered) {
            EXPECT_FALSE(after);
            continue;
        }
        ASSERT_TRUE(after);
        EXPECT_EQ(after->state, c.stateAfterFirst);
        EXPECT_EQ(after->held, c.heldAfterFirst);
        EXPECT_FALSE(after->reason.isEmpty());
        // Still listed, and its file is still there.
        EXPECT_EQ(takesOf(kAda).size(), 1u);
        EXPECT_TRUE(KeptWork().readFile(key, QStringLiteral("take.wav")));
    }
    EXPECT_EQ(backend.things(), c.things);
    for (const QString& sent : keys) EXPECT_EQ(sent, key);
}

using A = Backend::Answer;
using D = KeptDelivery;
INSTANTIATE_TEST_SUITE_P(
    Sends, KeptSendTest,
    ::testing::Values(
        SendCase{"answered", {A::made}, {D::delivered}, KeptState::delivered, false, 1},
        SendCase{"unavailable503ThenAnswered", {A::unavailable, A::made}, {D::unknown, D::delivered}, KeptState::sending, false, 1},
        SendCase{"timedOutThenAnswered", {A::timeout, A::made}, {D::unknown, D::delivered}, KeptState::sending, false, 1},
        // The backend made it but the answer was lost: the repeat gets the first answer.
        SendCase{"madeButTheAnswerLost", {A::madeButLost, A::made}, {D::unknown, D::delivered}, KeptState::sending, false, 1},
        SendCase{"madeButLostTwice", {A::madeButLost, A::madeButLost, A::made}, {D::unknown, D::unknown, D::delivered},
                 KeptState::sending, false, 1},
        // A refusal holds it for the user; their Retry sends it.
        SendCase{"refusedThenRetried", {A::refused, A::made}, {D::refused, D::delivered}, KeptState::kept, true, 1}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

// The app ends with an item in each state: the next start lists it, or not, and sends it as its
// state says.
struct RestartCase {
    const char* name;
    KeptState state;
    bool held;
    // The backend holds it already (a send went out and arrived before the app ended).
    bool arrived;
    bool listed;
    KeptDelivery next;
};

void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

class KeptRestartTest : public KeptWorkTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(KeptRestartTest, TheNextStartTakesTheItemUpAsItsStateSays) {
    const RestartCase& c = GetParam();
    Backend backend;
    KeptItem item = take(kAda, c.state == KeptState::delivered ? KeptState::kept : c.state);
    item.held = c.held;
    const QString key = keep(item);
    if (c.arrived) backend.made[key] = 1;
    if (c.state == KeptState::delivered) {
        // Its folder could not be removed after the delivery: it stays marked.
        QDir().mkpath(KeptWork().pathOf(key, QStringLiteral("busy")));
        EXPECT_FALSE(KeptWork().remove(key));
    }

    const std::vector<KeptItem> listed = takesOf(kAda);
    ASSERT_EQ(listed.size(), c.listed ? 1u : 0u);
    if (c.listed) {
        EXPECT_EQ(listed[0].held, c.held);
    }
    EXPECT_EQ(deliver(key, kAda, backend), c.next);
    EXPECT_EQ(backend.things(), c.next == KeptDelivery::gone && !c.arrived ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    States, KeptRestartTest,
    ::testing::Values(RestartCase{"kept", KeptState::kept, false, false, true, D::delivered},
                      RestartCase{"sendingNotArrived", KeptState::sending, false, false, true, D::delivered},
                      // A crash between the send and the removal: the repeat is harmless.
                      RestartCase{"sendingArrivedBeforeTheCrash", KeptState::sending, false, true, true, D::delivered},
                      RestartCase{"heldForTheUser", KeptState::kept, true, false, true, D::delivered},
                      RestartCase{"deliveredButNotRemoved", KeptState::delivered, false, true, false, D::gone}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

TEST_F(KeptWorkTest, ADeliveredItemWhoseFilesCannotBeRemovedIsNeverSentAgainAndGoesLater) {
    Backend backend;
    const QString key = keep(take(kAda));
    const QString stuck = KeptWork().pathOf(key, QStringLiteral("stuck"));
    // Something the store cannot remove sits in the item's folder when its send is answered.
    backend.onSend = [&stuck](const KeptItem&) { QDir().mkpath(stuck + QStringLiteral("/inside")); };

    EXPECT_EQ(deliver(key, kAda, backend), KeptDelivery::delivered);
    ASSERT_TRUE(QFileInfo::exists(stuck));
    const std::optional<KeptItem> left = KeptWork().item(key);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->state, KeptState::delivered);
    // A restart: it is not listed and not sent; nor can it be kept again under its key.
    EXPECT_TRUE(takesOf(kAda).empty());
    EXPECT_EQ(deliver(key, kAda, backend), KeptDelivery::gone);
    EXPECT_FALSE(KeptWork().put(*left));
    EXPECT_EQ(backend.calls, 1);

    // Once it can go, a sweep removes what was left.
    QDir(stuck).removeRecursively();
    KeptWork().sweep();
    EXPECT_FALSE(QFileInfo::exists(KeptWork::defaultFolder() + u'/' + key));
    EXPECT_FALSE(KeptWork().item(key));
    EXPECT_TRUE(QDir(KeptWork::defaultFolder()).entryList({QStringLiteral("*.delivered")}, QDir::Files).isEmpty());
}

TEST_F(KeptWorkTest, TheUserDiscardingAnItemOnItsWayKeepsItFromBeingKeptAgain) {
    Backend backend;
    backend.script = {A::timeout};
    const QString key = keep(take(kAda));
    backend.onSend = [key](const KeptItem&) { EXPECT_TRUE(KeptWork().remove(key)); };
    EXPECT_EQ(deliver(key, kAda, backend), KeptDelivery::gone);
    EXPECT_FALSE(KeptWork().item(key));
}

TEST_F(KeptWorkTest, OneDeliveryOfAnItemAtATime) {
    Backend backend;
    const QString key = keep(take(kAda));
    std::optional<KeptDelivery> inner;
    backend.onSend = [&](const KeptItem&) {
        if (!inner) inner = deliver(key, kAda, backend);
    };
    EXPECT_EQ(deliver(key, kAda, backend), KeptDelivery::delivered);
    EXPECT_EQ(inner, KeptDelivery::busy);
    EXPECT_EQ(backend.calls, 1);
}

TEST_F(KeptWorkTest, AFileMovedInIsTheItemsAndAnItemReadsOnlyItsOwnFolder) {
    KeptItem item = take(kAda);
    item.files = {QStringLiteral("meeting_mic.m4a")};
    KeptWork store;
    ASSERT_TRUE(store.put(item));
    const QString recording = test::tempHome() + QStringLiteral("/meeting_mic.m4a");
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.close();
    ASSERT_TRUE(store.attachFile(item.key, QStringLiteral("meeting_mic.m4a"), recording));
    EXPECT_FALSE(QFileInfo::exists(recording));
    EXPECT_EQ(store.readFile(item.key, QStringLiteral("meeting_mic.m4a")), QByteArray("audio"));
    EXPECT_EQ(modeOf(store.pathOf(item.key, QStringLiteral("meeting_mic.m4a"))), 0600);
    // Names that would lead elsewhere are none of the item's.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral(".hidden"), QStringLiteral("item.json")}) {
        EXPECT_TRUE(store.pathOf(item.key, name).isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(store.pathOf(QStringLiteral("../../etc"), QStringLiteral("x")).isEmpty());
}

TEST_F(KeptWorkTest, ADescriptionThatCannotBeReadIsLeftInPlaceAndTheOthersStillRead) {
    const QString good = keep(take(kAda));
    const QString bad = KeptWork::newKey();
    QDir().mkpath(KeptWork::defaultFolder() + u'/' + bad);
    QFile broken(KeptWork::defaultFolder() + u'/' + bad + QStringLiteral("/item.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"key\": \"");
    broken.close();
    // Another item's description copied into this folder names another key: not this one's.
    const QString copied = KeptWork::newKey();
    QDir().mkpath(KeptWork::defaultFolder() + u'/' + copied);
    QFile::copy(KeptWork::defaultFolder() + u'/' + good + QStringLiteral("/item.json"),
                KeptWork::defaultFolder() + u'/' + copied + QStringLiteral("/item.json"));

    const std::vector<KeptItem> listed = takesOf(kAda);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].key, good);
    EXPECT_TRUE(QFileInfo::exists(broken.fileName()));
}

TEST_F(KeptWorkTest, NothingIsKeptWhereTheFolderCannotBeMade) {
    // A file where the store's folder would be.
    QDir().mkpath(QFileInfo(KeptWork::defaultFolder()).absolutePath());
    QFile blocker(KeptWork::defaultFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(KeptWork().put(take(kAda)));
    QFile::remove(KeptWork::defaultFolder());
}

TEST(SendOutcomeTest, TheOneClassifierOfFailedSends) {
    struct Case {
        SendFailure failure;
        SendOutcome outcome;
    };
    const Case cases[] = {
        {{SendFailure::Kind::noAnswer, 0, false}, SendOutcome::unknown},
        {{SendFailure::Kind::cutConnection, 0, true}, SendOutcome::unknown},
        {{SendFailure::Kind::status, 503, false}, SendOutcome::unknown},
        {{SendFailure::Kind::status, 504, false}, SendOutcome::unknown},
        {{SendFailure::Kind::status, 429, false}, SendOutcome::unknown},
        {{SendFailure::Kind::status, 408, false}, SendOutcome::unknown},
        {{SendFailure::Kind::status, 500, true}, SendOutcome::refused},
        {{SendFailure::Kind::status, 502, true}, SendOutcome::refused},
        // A keyed request whose first send is still being made.
        {{SendFailure::Kind::status, 409, true}, SendOutcome::unknown},
        {{SendFailure::Kind::status, 409, false}, SendOutcome::refused},
        {{SendFailure::Kind::status, 400, true}, SendOutcome::refused},
        {{SendFailure::Kind::status, 401, true}, SendOutcome::refused},
        {{SendFailure::Kind::status, 404, true}, SendOutcome::refused},
        {{SendFailure::Kind::status, 413, true}, SendOutcome::refused},
        {{SendFailure::Kind::status, 422, true}, SendOutcome::refused},
        {{SendFailure::Kind::status, 0, false}, SendOutcome::unknown},
        {{SendFailure::Kind::unusable, 0, true}, SendOutcome::refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifySend(c.failure), c.outcome) << "status " << c.failure.status << " kind " << int(c.failure.kind);
}

}  // namespace test_kept_work
}  // namespace tamvo
