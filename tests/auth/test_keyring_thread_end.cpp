// The keyring thread ends once per process, so its end has a test executable of its own. Runs in
// the private keyring session like the keyring test, and outside one too: the end must be clean
// either way.
#include "os/linux/secret_service_keychain.h"

#include <gtest/gtest.h>

using tamvo::os::KeychainError;
using tamvo::os::SecretServiceKeychain;

namespace test_keyring_thread_end {

const QString kService = QStringLiteral("org.tamvo.test-keyring-end");
const QString kAccount = QStringLiteral("desktop-device-token");
const QString kEnded = QStringLiteral("The keyring thread has ended.");

}  // namespace test_keyring_thread_end

TEST(KeyringThreadEnd, EndingWithAReadUnderWayAnswersItAndEveryLaterCallAtOnce) {
    using test_keyring_thread_end::kAccount;
    using test_keyring_thread_end::kEnded;
    using test_keyring_thread_end::kService;
    // Long enough that a caller left to wait for it would stand out as a time-out of the test.
    SecretServiceKeychain keychain(std::chrono::minutes(10));
    keychain.readAhead({{kService, kAccount}});
    SecretServiceKeychain::stopKeyringThread();

    // The read was either answered before the end or is answered by it; it never waits.
    const auto read = keychain.readGenericPassword(kService, kAccount);
    ASSERT_TRUE(read.error);
    EXPECT_TRUE(read.error->code == KeychainError::Code::itemNotFound ||
                read.error->code == KeychainError::Code::unavailable)
        << read.error->description().toStdString();

    const auto later = keychain.readGenericPassword(kService, QStringLiteral("another-account"));
    ASSERT_TRUE(later.error);
    EXPECT_EQ(later.error->code, KeychainError::Code::unavailable);
    EXPECT_EQ(later.error->detail, kEnded);
    const auto added = keychain.addGenericPassword(kService, kAccount, "tok");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->code, KeychainError::Code::unavailable);
    EXPECT_EQ(added->detail, kEnded);
    // Ending again does nothing.
    SecretServiceKeychain::stopKeyringThread();
}
