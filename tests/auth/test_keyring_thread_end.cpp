// The keyring thread ends once per process, so its end has a CTest entry of its own. It runs in
// the private keyring session (run_with_keyring.sh), whose keyring the test holds still, so that a
// read is surely under way, unanswered, when the thread ends.
#include "secret_service_on_bus.h"
#include "support/test_env.h"

#include "clock/virtual_clock.h"
#include "os/linux/secret_service_keychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include <csignal>
#include <sys/types.h>

using tamvo::os::KeychainError;
using tamvo::os::SecretServiceKeychain;

namespace test_keyring_thread_end {

const QString kService = QStringLiteral("org.tamvo.test-keyring-end");
const QString kAccount = QStringLiteral("desktop-device-token");
const QString kEnded = QStringLiteral("The keyring thread has ended.");
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// The keyring's process, stopped for as long as this lives: nothing it was asked is answered.
class HeldKeyring {
public:
    explicit HeldKeyring(pid_t pid) : _pid(pid) { _held = _pid > 0 && ::kill(_pid, SIGSTOP) == 0; }
    ~HeldKeyring() {
        if (_held) ::kill(_pid, SIGCONT);
    }
    bool held() const { return _held; }

private:
    pid_t _pid;
    bool _held = false;
};


TEST(KeyringThreadEnd, EndingWithAReadUnderWayAnswersItAndEveryLaterCallAtOnce) {
    TAMVO_NEEDS(tamvo::test::secretServiceOnBus(), "a Secret Service on the session bus (run_with_keyring.sh starts one)");
    HeldKeyring keyring(pid_t(QDBusConnection::sessionBus().interface()->servicePid(kSecrets).value()));
    ASSERT_TRUE(keyring.held());
    // Long enough that a caller left to wait for its job would stand out as a time-out of the test.
    constexpr auto kLongWait = std::chrono::minutes(10);

    // On a clock that stands still, the read taken ahead always stands for the item, and no job
    // times out.
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped(clock);
    // A read on a thread of its own, under way before the end: asked ahead (which hands the job to
    // the keyring thread before it returns), then awaited.
    std::atomic<bool> asked = false;
    std::optional<tamvo::os::KeychainReadResult> read;
    std::unique_ptr<QThread> reader(QThread::create([&] {
        SecretServiceKeychain own(kLongWait);
        own.readAhead(kService, kAccount);
        asked = true;
        asked.notify_one();
        read = own.readGenericPassword(kService, kAccount);
    }));
    reader->start();
    asked.wait(false);
    SecretServiceKeychain::stopKeyringThread();

    // The keyring never answered it: the end did, at once.
    ASSERT_TRUE(reader->wait(QDeadlineTimer(30000))) << "the read still waits for the keyring";
    ASSERT_TRUE(read && read->error);
    EXPECT_EQ(read->error->code, KeychainError::Code::unavailable);
    EXPECT_EQ(read->error->detail, kEnded);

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

}  // namespace test_keyring_thread_end
