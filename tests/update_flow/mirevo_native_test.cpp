#include "mirevo_plugin.h"

#include "await_task.h"
#include "controller/mirevo_controller.h"
#include "core/current_version.h"
#include "core/mirevo.h"
#include "os/fake/fake_app_installer.h"

#include <engine/binary_messenger.h>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace test_mirevo_native_test {

// The UI end of "mirevo" talking to the native plug-in over a real messenger pair.
class MirevoNativeTest : public ::testing::Test {
protected:
    MirevoNativeTest() {
        auto [native, ui] = uiengine::BinaryMessenger::createPair();
        nativeEnd = std::move(native);
        uiEnd = std::move(ui);
        plugin.attach(nativeEnd.get());
        mirevo = std::make_unique<MethodChannelMirevo>(uiEnd.get());
    }

    std::unique_ptr<uiengine::BinaryMessenger> nativeEnd;
    std::unique_ptr<uiengine::BinaryMessenger> uiEnd;
    os::FakeAppInstaller installer;
    MirevoPlugin plugin{installer};
    std::unique_ptr<MethodChannelMirevo> mirevo;
};

TEST_F(MirevoNativeTest, TheRunningVersionComesFromTheInstaller) {
    installer.setVersionInfo(os::AppVersionInfo{QStringLiteral("1.4.0"), QStringLiteral("57")});
    const auto version = test::await(currentVersionInfo(*mirevo));
    ASSERT_TRUE(version);
    EXPECT_EQ(MirevoController::formatVersionInfo(*version), QStringLiteral("1.4.0+57"));
    installer.setVersionInfo(std::nullopt);
    EXPECT_FALSE(test::await(currentVersionInfo(*mirevo)).has_value());
}

TEST_F(MirevoNativeTest, InstallRequestsArriveWholeAndRefusalsKeepTheirCode) {
    const VerifiedNativeInstallRequest request{QStringLiteral("/stage/Tamvo Assistant"), QStringLiteral("com.tamvolabs.tamvo"),
                                               QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b')),
                                               QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")};
    test::await(mirevo->installVerifiedUpdate(request));
    ASSERT_EQ(installer.installRequests().size(), 1);
    EXPECT_EQ(installer.installRequests().front(),
              (os::InstallRequest{request.stagingPath, request.expectedPackageId, request.expectedArtifactSha256,
                                  request.stageProvenanceSha256, request.transactionId}));

    installer.fail(os::FakeAppInstaller::Call::installUpdate,
                   os::InstallerError{QString::fromLatin1(kPrivilegedHelperApprovalRequired), QStringLiteral("Approve it")});
    std::exception_ptr error;
    try {
        test::await(mirevo->installVerifiedUpdate(request));
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_TRUE(isMacOSPrivilegedHelperApprovalRequiredError(error));
}

TEST_F(MirevoNativeTest, TransactionStatusesTravelByName) {
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    installer.scriptQueries(id, {os::InstallTransactionStatus{id, os::InstallTransactionState::rolledBack,
                                                              os::InstallResultCode::succeeded, {}}});
    installer.scriptRecoveries(id, {os::InstallTransactionStatus{id, os::InstallTransactionState::prepared,
                                                                 os::InstallResultCode::recoveryRequired, {}}});
    const NativeInstallTransactionStatus queried = test::await(mirevo->queryInstallTransaction(id));
    EXPECT_EQ(queried.state, NativeInstallTransactionState::rolledBack);
    EXPECT_EQ(queried.resultCode, NativeInstallTransactionResultCode::succeeded);
    const NativeInstallTransactionStatus recovered = test::await(mirevo->recoverPendingInstallTransaction(id));
    EXPECT_EQ(recovered.state, NativeInstallTransactionState::prepared);
    EXPECT_EQ(recovered.resultCode, NativeInstallTransactionResultCode::recoveryRequired);
    EXPECT_EQ(recovered.transactionId, id);
}

}  // namespace test_mirevo_native_test
}  // namespace tamvo::update
