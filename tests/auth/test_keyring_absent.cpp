// Outside any keyring session: the Secret Service keychain stores nothing anywhere and says so.
#include "secret_service_on_bus.h"
#include "support/test_env.h"

#include "os/linux/secret_service_keychain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using tamvo::os::SecretServiceKeychain;

namespace test_keyring_absent {

const QString kService = QStringLiteral("org.tamvo.test-keyring");
const QString kAccount = QStringLiteral("desktop-device-token");

TEST(KeyringAbsent, WithoutAKeyringNothingIsStoredAnywhere) {
    // The tests' main gives this entry a bus address where no bus is, never the session of the
    // desktop it was started from, whose keyring this would write into.
    ASSERT_FALSE(tamvo::test::secretServiceOnBus()) << "the test reaches a Secret Service";
    SecretServiceKeychain keychain;
    EXPECT_TRUE(tamvo::test::run(keychain.addGenericPassword(kService, kAccount, "tok-secret")));
    const auto read = tamvo::test::run(keychain.readGenericPassword(kService, kAccount));
    EXPECT_TRUE(read.error);
    EXPECT_FALSE(read.data);
    // No plain-text fallback file anywhere under the test's home.
    QDirIterator files(tamvo::test::tempHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("tok-secret")) << file.fileName().toStdString();
    }
}

}  // namespace test_keyring_absent
