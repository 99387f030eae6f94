// The keyring thread ends once per process, so its end has a test executable of its own. Runs in
// the private keyring session like the keyring test, and outside one too: the end must be clean
// either way.
#include "os/linux/secret_service_keychain.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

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
    constexpr auto kLongWait = std::chrono::minutes(10);
    // A read under way on a thread of its own while the keyring thread ends.
    std::optional<tamvo::os::KeychainReadResult> read;
    std::unique_ptr<QThread> reader(QThread::create([&read, kLongWait] {
        SecretServiceKeychain own(kLongWait);
        read = own.readGenericPassword(kService, kAccount);
    }));
    reader->start();
    SecretServiceKeychain::stopKeyringThread();

    // The read was either answered before the end or is answered by it; it never waits.
    ASSERT_TRUE(reader->wait());
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->error);
    EXPECT_TRUE(read->error->code == KeychainError::Code::itemNotFound ||
                read->error->code == KeychainError::Code::unavailable)
        << read->error->description().toStdString();

    SecretServiceKeychain keychain(kLongWait);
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
