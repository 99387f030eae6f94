// Runs against a real Secret Service inside a private D-Bus session with gnome-keyring (see
// run_with_keyring.sh, which the test's entry runs it through).
#include "lindvo_keychain.h"
#include "secret_service_on_bus.h"
#include "support/test_env.h"

#include "clock/virtual_clock.h"
#include "os/linux/secret_service_keychain.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using tamvo::os::KeychainError;
using tamvo::os::SecretServiceKeychain;

namespace test_secret_service_keychain {

const QString kService = QStringLiteral("org.tamvo.test-keyring");
const QString kAccount = QStringLiteral("desktop-device-token");

bool secretServiceRuns() { return tamvo::test::secretServiceOnBus(); }

bool required() { return qEnvironmentVariableIntValue("TAMVO_REQUIRE_SECRET_SERVICE") == 1; }

// The keychain holds nothing under the test's service and account, and says so.
void expectNothingStored(SecretServiceKeychain& keychain) {
    const auto read = tamvo::test::run(keychain.readGenericPassword(kService, kAccount));
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->code, KeychainError::Code::itemNotFound);
}

}  // namespace
using namespace test_secret_service_keychain;

TEST(SecretServiceKeychain, StoresReadsAndDeletesTheToken) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    SecretServiceKeychain keychain;
    tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount));
    ASSERT_NO_FATAL_FAILURE(expectNothingStored(keychain));

    EXPECT_FALSE(tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "tök-1")));
    EXPECT_EQ(tamvo::test::run(keychain.readGenericPassword(kService, kAccount)).data, QByteArray("tök-1"));
    const auto duplicate = tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "tok-2"));
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->code, KeychainError::Code::duplicateItem);

    tamvo::LindvoKeychain store(keychain);
    tamvo::test::run(store.save(QStringLiteral("tok-3"), kService, kAccount));
    EXPECT_EQ(tamvo::test::run(store.read(kService, kAccount)), QStringLiteral("tok-3"));

    EXPECT_FALSE(tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount)));
    const auto gone = tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code, KeychainError::Code::itemNotFound);
    EXPECT_FALSE(tamvo::test::run(store.read(kService, kAccount)));
}

TEST(SecretServiceKeychain, CallsUnderWayTogetherTakeEffectInTheOrderTheyWereMade) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    SecretServiceKeychain keychain;
    SecretServiceKeychain other;
    tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount));
    ASSERT_FALSE(tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "first")));

    // Asked for one after the other without waiting, by two objects: each sees what the calls
    // before it did, whatever the keyring answers first.
    QCoro::Task<tamvo::os::KeychainReadResult> readFirst = other.readGenericPassword(kService, kAccount);
    QCoro::Task<std::optional<KeychainError>> removed = keychain.deleteGenericPassword(kService, kAccount);
    QCoro::Task<std::optional<KeychainError>> added = other.addGenericPassword(kService, kAccount, "second");
    QCoro::Task<tamvo::os::KeychainReadResult> readSecond = keychain.readGenericPassword(kService, kAccount);
    QCoro::Task<std::optional<KeychainError>> addedAgain = keychain.addGenericPassword(kService, kAccount, "third");
    EXPECT_EQ(tamvo::test::run(std::move(readSecond)).data, QByteArray("second"));
    EXPECT_EQ(tamvo::test::run(std::move(readFirst)).data, QByteArray("first"));
    EXPECT_FALSE(tamvo::test::run(std::move(removed)));
    EXPECT_FALSE(tamvo::test::run(std::move(added)));
    const std::optional<KeychainError> duplicate = tamvo::test::run(std::move(addedAgain));
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->code, KeychainError::Code::duplicateItem);
    EXPECT_FALSE(tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount)));
}

// A keyring that does not answer (hung, or waiting for the user to unlock it) holds no caller up:
// the call returns before the event loop turns again, other work goes on, and the call ends by its
// time-out; once the keyring answers again, so do the calls.
TEST(SecretServiceKeychain, AKeyringThatDoesNotAnswerHoldsNoCallerUp) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped(clock);
    constexpr auto kTimeout = std::chrono::seconds(30);
    SecretServiceKeychain keychain(kTimeout);
    {
        tamvo::test::HeldKeyring keyring;
        ASSERT_TRUE(keyring.held());
        // Posted before the read: it runs inside the read if the read waits in a loop of its own,
        // and then ends that wait, so that such a read shows here instead of hanging the test.
        bool returned = false;
        bool ranWithinTheRead = false;
        bool ran = false;
        QObject context;
        QMetaObject::invokeMethod(&context, [&] {
            ran = true;
            if (returned) return;
            ranWithinTheRead = true;
            clock.advance(kTimeout + std::chrono::milliseconds(1));
        }, Qt::QueuedConnection);
        QCoro::Task<tamvo::os::KeychainReadResult> reading = keychain.readGenericPassword(kService, kAccount);
        returned = true;
        EXPECT_FALSE(ranWithinTheRead) << "the read waited for the keyring in a loop of its own";
        ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return ran; }));
        EXPECT_FALSE(reading.isReady());

        clock.advance(kTimeout + std::chrono::milliseconds(1));
        ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return reading.isReady(); }));
        const tamvo::os::KeychainReadResult read = tamvo::test::run(std::move(reading));
        EXPECT_FALSE(read.data);
        ASSERT_TRUE(read.error);
        EXPECT_EQ(read.error->code, KeychainError::Code::unavailable);
    }
    tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount));
    EXPECT_FALSE(tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "after")));
    EXPECT_EQ(tamvo::test::run(keychain.readGenericPassword(kService, kAccount)).data, QByteArray("after"));
    EXPECT_FALSE(tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount)));
}

// A read whose wait ends as the app goes (its clock ends the sleep by throwing) leaves the keyring's
// thread nothing of it to touch when the keyring answers afterwards.
TEST(SecretServiceKeychain, AReadWhoseWaitEndsAsTheAppGoesLeavesTheKeyringNothingToTouch) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    SecretServiceKeychain keychain(std::chrono::seconds(30));
    {
        tamvo::test::HeldKeyring keyring;
        ASSERT_TRUE(keyring.held());
        std::optional<QCoro::Task<tamvo::os::KeychainReadResult>> reading;
        {
            tamvo::VirtualClock clock;
            tamvo::ScopedClock scoped(clock);
            reading.emplace(keychain.readGenericPassword(kService, kAccount));
            EXPECT_FALSE(reading->isReady());
        }
        ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return reading->isReady(); }));
        bool ended = false;
        try {
            (void)tamvo::test::run(std::move(*reading));
        } catch (const tamvo::ClockGone&) {
            ended = true;
        }
        EXPECT_TRUE(ended) << "the read went on after its clock ended";
    }
    // The keyring answers the abandoned read first, then these.
    EXPECT_FALSE(tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "after")));
    EXPECT_EQ(tamvo::test::run(keychain.readGenericPassword(kService, kAccount)).data, QByteArray("after"));
    EXPECT_FALSE(tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount)));
}

TEST(SecretServiceKeychain, JobsAskedWhileTheKeyringIsPreparedFindWhatIsStored) {
    ASSERT_TRUE(secretServiceRuns() || !required()) << "the private keyring session did not come up";
    TAMVO_NEEDS(secretServiceRuns(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    // The preparation may still be under way (twice over) when the jobs come; they wait for it and
    // see only what they stored themselves.
    SecretServiceKeychain::prepareKeyring();
    SecretServiceKeychain::prepareKeyring();
    SecretServiceKeychain keychain;
    tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount));
    ASSERT_NO_FATAL_FAILURE(expectNothingStored(keychain));
    ASSERT_FALSE(tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "prepared")));
    EXPECT_EQ(tamvo::test::run(keychain.readGenericPassword(kService, kAccount)).data, QByteArray("prepared"));
    EXPECT_FALSE(tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount)));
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
        tamvo::test::run(elsewhere.deleteGenericPassword(kService, kAccount));
        ASSERT_FALSE(tamvo::test::run(elsewhere.addGenericPassword(kService, kAccount, value)));
    };
    ASSERT_NO_FATAL_FAILURE(storeElsewhere("tok-1"));

    // The next read answers with what the read ahead found, and only that read.
    keychain.readAhead(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(storeElsewhere("tok-2"));
    EXPECT_EQ(tamvo::test::run(keychain.readGenericPassword(kService, kAccount)).data, QByteArray("tok-1"));
    EXPECT_EQ(tamvo::test::run(keychain.readGenericPassword(kService, kAccount)).data, QByteArray("tok-2"));

    // Too old to stand for the item: the read asks again.
    keychain.readAhead(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(storeElsewhere("tok-3"));
    clock.advance(SecretServiceKeychain::readAheadKept + std::chrono::milliseconds(1));
    EXPECT_EQ(tamvo::test::run(keychain.readGenericPassword(kService, kAccount)).data, QByteArray("tok-3"));

    // Adding asks the keyring whether the item is there, not the read ahead, which found none.
    tamvo::test::run(elsewhere.deleteGenericPassword(kService, kAccount));
    keychain.readAhead(kService, kAccount);
    ASSERT_NO_FATAL_FAILURE(storeElsewhere("tok-4"));
    const auto duplicate = tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "tok-5"));
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->code, KeychainError::Code::duplicateItem);
    EXPECT_EQ(tamvo::test::run(keychain.readGenericPassword(kService, kAccount)).data, QByteArray("tok-4"));

    tamvo::test::run(keychain.deleteGenericPassword(kService, kAccount));
    ASSERT_NO_FATAL_FAILURE(expectNothingStored(keychain));
}

