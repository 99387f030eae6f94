// Runs against a real Secret Service inside a private D-Bus session with gnome-keyring (see
// run_with_keyring.sh, which the test's entry runs it through).
#include "lindvo_keychain.h"
#include "secret_service_on_bus.h"
#include "support/test_env.h"

#include "clock/virtual_clock.h"
#include "os/linux/secret_service_keychain.h"

#include <QThread>

#include <gtest/gtest.h>

using tamvo::os::KeychainError;
using tamvo::os::SecretServiceKeychain;

namespace test_secret_service_keychain {

const QString kService = QStringLiteral("org.tamvo.test-keyring");
const QString kAccount = QStringLiteral("desktop-device-token");

bool secretServiceRuns() { return tamvo::test::secretServiceOnBus(); }

bool required() { return qEnvironmentVariableIntValue("TAMVO_REQUIRE_SECRET_SERVICE") == 1; }

// The keychain holds nothing under the test's service and account, and says so.
void expectNothingStored(SecretServiceKeychain& keychain) {
    const auto read = keychain.readGenericPassword(kService, kAccount);
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->code, KeychainError::Code::itemNotFound);
}

}  // namespace
using namespace test_secret_service_keychain;

TEST(SecretServiceKeychain, StoresReadsAndDeletesTheToken) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    SecretServiceKeychain keychain;
    keychain.deleteGenericPassword(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(expectNothingStored(keychain));

    EXPECT_FALSE(keychain.addGenericPassword(kService, kAccount, "tök-1"));
    EXPECT_EQ(keychain.readGenericPassword(kService, kAccount).data, QByteArray("tök-1"));
    const auto duplicate = keychain.addGenericPassword(kService, kAccount, "tok-2");
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->code, KeychainError::Code::duplicateItem);

    tamvo::LindvoKeychain store(keychain);
    store.save(QStringLiteral("tok-3"), kService, kAccount);
    EXPECT_EQ(store.read(kService, kAccount), QStringLiteral("tok-3"));

    EXPECT_FALSE(keychain.deleteGenericPassword(kService, kAccount));
    const auto gone = keychain.deleteGenericPassword(kService, kAccount);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code, KeychainError::Code::itemNotFound);
    EXPECT_FALSE(store.read(kService, kAccount));
}

TEST(SecretServiceKeychain, JobsFromTheMainThreadAndFromAnotherThreadComplete) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    SecretServiceKeychain keychain;
    keychain.deleteGenericPassword(kService, kAccount);
    ASSERT_FALSE(keychain.addGenericPassword(kService, kAccount, "from-main"));

    // Another thread with an event loop of its own (the keyring answers there) reads what the
    // main thread wrote and replaces it; the main thread then reads what it wrote.
    std::optional<QByteArray> readThere;
    std::optional<KeychainError> deleteThere;
    std::optional<KeychainError> addThere;
    std::unique_ptr<QThread> other(QThread::create([&] {
        SecretServiceKeychain own;
        readThere = own.readGenericPassword(kService, kAccount).data;
        deleteThere = own.deleteGenericPassword(kService, kAccount);
        addThere = own.addGenericPassword(kService, kAccount, "from-other");
    }));
    other->start();
    // The main thread's jobs go on meanwhile on the same keyring thread.
    for (int round = 0; round < 3; ++round) {
        const auto read = keychain.readGenericPassword(kService, kAccount);
        EXPECT_TRUE(read.data || (read.error && read.error->code == KeychainError::Code::itemNotFound));
    }
    ASSERT_TRUE(other->wait(QDeadlineTimer(60000)));
    EXPECT_EQ(readThere, QByteArray("from-main"));
    EXPECT_FALSE(deleteThere);
    EXPECT_FALSE(addThere);
    EXPECT_EQ(keychain.readGenericPassword(kService, kAccount).data, QByteArray("from-other"));
    EXPECT_FALSE(keychain.deleteGenericPassword(kService, kAccount));
}

TEST(SecretServiceKeychain, JobsAskedWhileTheKeyringIsPreparedFindWhatIsStored) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    // The preparation may still be under way (twice over) when the jobs come; they wait for it and
    // see only what they stored themselves.
    SecretServiceKeychain::prepareKeyring();
    SecretServiceKeychain::prepareKeyring();
    SecretServiceKeychain keychain;
    keychain.deleteGenericPassword(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(expectNothingStored(keychain));
    ASSERT_FALSE(keychain.addGenericPassword(kService, kAccount, "prepared"));
    EXPECT_EQ(keychain.readGenericPassword(kService, kAccount).data, QByteArray("prepared"));
    EXPECT_FALSE(keychain.deleteGenericPassword(kService, kAccount));
    expectNothingStored(keychain);
}

TEST(SecretServiceKeychain, AReadAheadAnswersTheNextReadOnlyWhileItStillStandsForTheItem) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped(clock);
    SecretServiceKeychain keychain;
    // Another program with the same keyring (the user's keyring tool, say) changes the item
    // behind this object's back. Every job runs on the one keyring thread, in the order asked for.
    SecretServiceKeychain elsewhere;
    const auto storeElsewhere = [&](const QByteArray& value) {
        elsewhere.deleteGenericPassword(kService, kAccount);
        ASSERT_FALSE(elsewhere.addGenericPassword(kService, kAccount, value));
    };
    ASSERT_NO_FATAL_FAILURE(storeElsewhere("tok-1"));

    // The next read answers with what the read ahead found, and only that read.
    keychain.readAhead(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(storeElsewhere("tok-2"));
    EXPECT_EQ(keychain.readGenericPassword(kService, kAccount).data, QByteArray("tok-1"));
    EXPECT_EQ(keychain.readGenericPassword(kService, kAccount).data, QByteArray("tok-2"));

    // Too old to stand for the item: the read asks again.
    keychain.readAhead(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(storeElsewhere("tok-3"));
    clock.advance(SecretServiceKeychain::readAheadKept + std::chrono::milliseconds(1));
    EXPECT_EQ(keychain.readGenericPassword(kService, kAccount).data, QByteArray("tok-3"));

    // Adding asks the keyring whether the item is there, not the read ahead, which found none.
    elsewhere.deleteGenericPassword(kService, kAccount);
    keychain.readAhead(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(storeElsewhere("tok-4"));
    const auto duplicate = keychain.addGenericPassword(kService, kAccount, "tok-5");
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->code, KeychainError::Code::duplicateItem);
    EXPECT_EQ(keychain.readGenericPassword(kService, kAccount).data, QByteArray("tok-4"));

    keychain.deleteGenericPassword(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(expectNothingStored(keychain));
}

