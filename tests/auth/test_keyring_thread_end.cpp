// The keyring thread ends once per process, so its end has a CTest entry of its own. It runs in
// the private keyring session (run_with_keyring.sh), whose keyring the test holds still, so that a
// read is surely under way, unanswered, when the thread ends.
#include "secret_service_on_bus.h"
#include "support/test_env.h"

#include "clock/virtual_clock.h"
#include "os/linux/secret_service_keychain.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using tamvo::os::KeychainError;
using tamvo::os::SecretServiceKeychain;

namespace test_keyring_thread_end {

const QString kService = QStringLiteral("org.tamvo.test-keyring-end");
const QString kAccount = QStringLiteral("desktop-device-token");
const QString kEnded = QStringLiteral("The keyring thread has ended.");

TEST(KeyringThreadEnd, EndingWithAReadUnderWayAnswersItAndEveryLaterCallAtOnce) {
    TAMVO_NEEDS(tamvo::test::secretServiceOnBus(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    tamvo::test::HeldKeyring keyring;
    ASSERT_TRUE(keyring.held());
    // Long enough that a caller left to wait for its job would stand out as a time-out of the test.
    constexpr auto kLongWait = std::chrono::minutes(10);

    // On a clock that stands still, the read taken ahead always stands for the item, and no job
    // times out.
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped(clock);
    // A read under way before the end: asked ahead (which hands the job to the keyring thread
    // before it returns), then asked for.
    SecretServiceKeychain own(kLongWait);
    own.readAhead(kService, kAccount);
    QCoro::Task<tamvo::os::KeychainReadResult> reading = own.readGenericPassword(kService, kAccount);
    SecretServiceKeychain::stopKeyringThread();

    // The keyring never answered it: the end did, at once.
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return reading.isReady(); }, 30000)) << "the read still waits for the keyring";
    const tamvo::os::KeychainReadResult read = tamvo::test::run(std::move(reading));
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->code, KeychainError::Code::unavailable);
    EXPECT_EQ(read.error->detail, kEnded);

    SecretServiceKeychain keychain(kLongWait);
    const auto later = tamvo::test::run(keychain.readGenericPassword(kService, QStringLiteral("another-account")));
    ASSERT_TRUE(later.error);
    EXPECT_EQ(later.error->code, KeychainError::Code::unavailable);
    EXPECT_EQ(later.error->detail, kEnded);
    const auto added = tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "tok"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->code, KeychainError::Code::unavailable);
    EXPECT_EQ(added->detail, kEnded);
    // Ending again does nothing.
    SecretServiceKeychain::stopKeyringThread();
}

}  // namespace test_keyring_thread_end
