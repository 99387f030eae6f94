#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <engine/method_channel.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tamvo::update {

inline constexpr const char* kMirevoChannelName = "mirevo";
// The native side's error code while the system has not approved its install helper.
inline constexpr const char* kPrivilegedHelperApprovalRequired = "PrivilegedHelperApprovalRequired";

enum class NativeInstallTransactionState {
    unknown,
    prepared,
    commitAccepted,
    completed,
    cancelled,
    expired,
    rolledBack,
    manualActionRequired,
};

enum class NativeInstallTransactionResultCode {
    none,
    accepted,
    succeeded,
    rejected,
    endpointUnavailable,
    authenticationFailed,
    invalidResponse,
    recoveryRequired,
    relaunchFailure,
};

QString nativeInstallTransactionStateName(NativeInstallTransactionState state);
QString nativeInstallTransactionResultCodeName(NativeInstallTransactionResultCode code);

struct NativeInstallTransactionStatus {
    QString transactionId;
    NativeInstallTransactionState state = NativeInstallTransactionState::unknown;
    NativeInstallTransactionResultCode resultCode = NativeInstallTransactionResultCode::none;

    // Throws FormatException with the status rule that failed, checked in key order.
    static NativeInstallTransactionStatus fromJson(const uiengine::EncodableMap& json);
};

// What the install hand-off sends to the native installer.
struct VerifiedNativeInstallRequest {
    QString stagingPath;
    QString expectedPackageId;
    QString expectedArtifactSha256;
    QString stageProvenanceSha256;
    QString transactionId;
};

class NativeInstallRecovery {
public:
    virtual ~NativeInstallRecovery();
};

// Query and recover calls bound to the platform that made them.
class QueryAndRecoverNativeInstallRecovery : public NativeInstallRecovery {
public:
    using Call = std::function<QCoro::Task<NativeInstallTransactionStatus>(QString transactionId)>;
    QueryAndRecoverNativeInstallRecovery(Call query, Call recover);

    QCoro::Task<NativeInstallTransactionStatus> queryInstallTransaction(QString transactionId) const;
    QCoro::Task<NativeInstallTransactionStatus> recoverPendingInstallTransaction(QString transactionId) const;

private:
    Call _query;
    Call _recover;
};

// "version" and "buildNumber" as the native side reported them.
using CurrentVersionAnswer = std::map<QString, std::optional<QString>>;

// The UI end of the native updater. Channel errors (uiengine::PlatformException,
// MethodNotImplementedException, MissingPluginException) reach the caller unchanged; answers of
// the wrong shape are JsonTypeErrors.
class MirevoPlatform {
public:
    virtual ~MirevoPlatform();

    virtual QCoro::Task<std::optional<QString>> getCurrentVersion() = 0;
    virtual QCoro::Task<std::optional<CurrentVersionAnswer>> getCurrentVersionInfo() = 0;
    virtual QCoro::Task<std::optional<QString>> getExecutablePath() = 0;
    virtual QCoro::Task<void> installVerifiedUpdate(VerifiedNativeInstallRequest request) = 0;
    virtual QCoro::Task<NativeInstallTransactionStatus> queryInstallTransaction(QString transactionId) = 0;
    virtual QCoro::Task<NativeInstallTransactionStatus> recoverPendingInstallTransaction(QString transactionId) = 0;
    virtual QCoro::Task<void> openMacOSBackgroundItemsSettings() = 0;
    virtual std::shared_ptr<NativeInstallRecovery> nativeInstallRecovery() = 0;

    // The process-wide instance: the one installed, else a MethodChannelMirevo on the messenger
    // given to bindMessenger, made on first use. Throws StateError when neither exists.
    static MirevoPlatform& instance();
    static void setInstance(std::shared_ptr<MirevoPlatform> platform);
    static void bindMessenger(uiengine::BinaryMessenger* messenger);
};

class MethodChannelMirevo : public MirevoPlatform {
public:
    explicit MethodChannelMirevo(uiengine::BinaryMessenger* messenger);

    QCoro::Task<std::optional<QString>> getCurrentVersion() override;
    QCoro::Task<std::optional<CurrentVersionAnswer>> getCurrentVersionInfo() override;
    QCoro::Task<std::optional<QString>> getExecutablePath() override;
    QCoro::Task<void> installVerifiedUpdate(VerifiedNativeInstallRequest request) override;
    QCoro::Task<NativeInstallTransactionStatus> queryInstallTransaction(QString transactionId) override;
    QCoro::Task<NativeInstallTransactionStatus> recoverPendingInstallTransaction(QString transactionId) override;
    QCoro::Task<void> openMacOSBackgroundItemsSettings() override;
    std::shared_ptr<NativeInstallRecovery> nativeInstallRecovery() override;

private:
    uiengine::MethodChannel _channel;
};

// The stateless facade the controller factory uses.
class Mirevo {
public:
    static QCoro::Task<std::optional<QString>> getExecutablePath();
};

}  // namespace tamvo::update
