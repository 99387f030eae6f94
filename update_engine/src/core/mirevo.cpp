#include "core/mirevo.h"

#include "core/update_errors.h"

#include <engine/encodable_value.h>

#include <array>

namespace tamvo::update {

namespace {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodChannel;

constexpr std::array<const char*, 8> kStateNames{"unknown",   "prepared", "commitAccepted", "completed",
                                                 "cancelled", "expired",  "rolledBack",     "manualActionRequired"};
constexpr std::array<const char*, 9> kResultCodeNames{
    "none",          "accepted",        "succeeded",        "rejected",       "endpointUnavailable",
    "authenticationFailed", "invalidResponse", "recoveryRequired", "relaunchFailure"};

[[noreturn]] void typeError(const QString& what, const EncodableValue& value) {
    throw JsonTypeError(QStringLiteral("%1 must be %2, not %3.").arg(QStringLiteral("mirevo answer"), what,
                                                                     value.debugString()));
}

// An integer index within range, or an exact name; nullopt otherwise.
template <size_t N>
std::optional<int> lookUp(const EncodableValue* value, const std::array<const char*, N>& names) {
    if (!value) return std::nullopt;
    if (value->isInt() && value->toInt() >= 0 && value->toInt() < int64_t(N)) return int(value->toInt());
    const QString name = value->isString() ? value->toString() : (value->isInt() ? QString::number(value->toInt()) : QString());
    for (size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i])) return int(i);
    }
    return std::nullopt;
}

std::optional<QString> optionalText(const EncodableValue& answer) {
    if (answer.isNull()) return std::nullopt;
    if (!answer.isString()) typeError(QStringLiteral("a text"), answer);
    return answer.toString();
}

// Copies a map answer, refusing keys that are not texts.
EncodableMap copyTextKeyed(const EncodableValue& answer) {
    if (!answer.isMap()) typeError(QStringLiteral("a map"), answer);
    if (!answer.toMap().hasOnlyStringKeys()) typeError(QStringLiteral("a map with text keys"), answer);
    return answer.toMap();
}

QCoro::Task<NativeInstallTransactionStatus> invokeTransactionStatus(MethodChannel channel, QString method,
                                                                    QString transactionId) {
    if (transactionId.isEmpty()) throw ArgumentError(QString::fromLatin1("transactionId"), QString::fromLatin1("must not be empty"));
    EncodableMap arguments;
    arguments.set(QString::fromLatin1("transactionId"), EncodableValue(transactionId));
    const EncodableValue answer = co_await channel.invokeMethod(method, EncodableValue(std::move(arguments)));
    if (answer.isNull()) throw StateError(QString::fromLatin1("Native helper returned no transaction status."));
    const NativeInstallTransactionStatus status = NativeInstallTransactionStatus::fromJson(copyTextKeyed(answer));
    if (status.transactionId != transactionId) {
        throw FormatException(QString::fromLatin1("Native helper changed the transaction binding."));
    }
    co_return status;
}

EncodableMap installArguments(const VerifiedNativeInstallRequest& request) {
    return EncodableMap{
        {QStringLiteral("stagingPath"), request.stagingPath},
        {QStringLiteral("expectedPackageId"), request.expectedPackageId},
        {QStringLiteral("expectedArtifactSha256"), request.expectedArtifactSha256},
        {QStringLiteral("stageProvenanceSha256"), request.stageProvenanceSha256},
        {QStringLiteral("transactionId"), request.transactionId},
    };
}

std::shared_ptr<MirevoPlatform>& installedInstance() {
    static std::shared_ptr<MirevoPlatform> instance;
    return instance;
}

QPointer<uiengine::BinaryMessenger>& boundMessenger() {
    static QPointer<uiengine::BinaryMessenger> messenger;
    return messenger;
}

}  // namespace

QString nativeInstallTransactionStateName(NativeInstallTransactionState state) {
    return QString::fromLatin1(kStateNames.at(size_t(state)));
}

QString nativeInstallTransactionResultCodeName(NativeInstallTransactionResultCode code) {
    return QString::fromLatin1(kResultCodeNames.at(size_t(code)));
}

NativeInstallTransactionStatus NativeInstallTransactionStatus::fromJson(const EncodableMap& json) {
    NativeInstallTransactionStatus status;
    const EncodableValue* id = json.find(QStringLiteral("transactionId"));
    if (!id || !id->isString() || id->toString().isEmpty()) {
        throw FormatException(QStringLiteral("Native helper status is missing transactionId."));
    }
    status.transactionId = id->toString();
    const std::optional<int> state = lookUp(json.find(QStringLiteral("state")), kStateNames);
    if (!state) throw FormatException(QStringLiteral("Native helper status has an invalid state."));
    status.state = NativeInstallTransactionState(*state);
    const std::optional<int> code = lookUp(json.find(QStringLiteral("resultCode")), kResultCodeNames);
    if (!code) throw FormatException(QStringLiteral("Native helper status has an invalid result code."));
    status.resultCode = NativeInstallTransactionResultCode(*code);
    return status;
}

NativeInstallRecovery::~NativeInstallRecovery() = default;

QueryAndRecoverNativeInstallRecovery::QueryAndRecoverNativeInstallRecovery(Call query, Call recover)
    : _query(std::move(query)), _recover(std::move(recover)) {}

QCoro::Task<NativeInstallTransactionStatus> QueryAndRecoverNativeInstallRecovery::queryInstallTransaction(
    QString transactionId) const {
    co_return co_await _query(std::move(transactionId));
}

QCoro::Task<NativeInstallTransactionStatus> QueryAndRecoverNativeInstallRecovery::recoverPendingInstallTransaction(
    QString transactionId) const {
    co_return co_await _recover(std::move(transactionId));
}

MirevoPlatform::~MirevoPlatform() = default;

MirevoPlatform& MirevoPlatform::instance() {
    std::shared_ptr<MirevoPlatform>& instance = installedInstance();
    if (!instance) {
        if (!boundMessenger()) throw StateError(QStringLiteral("The mirevo channel has no messenger."));
        instance = std::make_shared<MethodChannelMirevo>(boundMessenger());
    }
    return *instance;
}

void MirevoPlatform::setInstance(std::shared_ptr<MirevoPlatform> platform) { installedInstance() = std::move(platform); }

void MirevoPlatform::bindMessenger(uiengine::BinaryMessenger* messenger) { boundMessenger() = messenger; }

MethodChannelMirevo::MethodChannelMirevo(uiengine::BinaryMessenger* messenger)
    : _channel(messenger, QString::fromLatin1(kMirevoChannelName)) {}

QCoro::Task<std::optional<QString>> MethodChannelMirevo::getCurrentVersion() {
    co_return optionalText(co_await _channel.invokeMethod(QString::fromLatin1("getCurrentVersion")));
}

QCoro::Task<std::optional<CurrentVersionAnswer>> MethodChannelMirevo::getCurrentVersionInfo() {
    const EncodableValue answer = co_await _channel.invokeMethod(QString::fromLatin1("getCurrentVersionInfo"));
    if (answer.isNull()) co_return std::nullopt;
    CurrentVersionAnswer copy;
    for (const auto& [key, value] : copyTextKeyed(answer)) copy[key.toString()] = optionalText(value);
    co_return copy;
}

QCoro::Task<std::optional<QString>> MethodChannelMirevo::getExecutablePath() {
    co_return optionalText(co_await _channel.invokeMethod(QString::fromLatin1("getExecutablePath")));
}

QCoro::Task<void> MethodChannelMirevo::installVerifiedUpdate(VerifiedNativeInstallRequest request) {
    // Built before the coroutine body: GCC 12 cannot keep brace-initialiser arrays in a frame.
    EncodableMap arguments = installArguments(request);
    co_await _channel.invokeMethod(QString::fromLatin1("installUpdate"), EncodableValue(std::move(arguments)));
}

QCoro::Task<NativeInstallTransactionStatus> MethodChannelMirevo::queryInstallTransaction(QString transactionId) {
    co_return co_await invokeTransactionStatus(_channel, QString::fromLatin1("queryInstallTransaction"),
                                               std::move(transactionId));
}

QCoro::Task<NativeInstallTransactionStatus> MethodChannelMirevo::recoverPendingInstallTransaction(
    QString transactionId) {
    co_return co_await invokeTransactionStatus(_channel, QString::fromLatin1("recoverPendingInstallTransaction"),
                                               std::move(transactionId));
}

QCoro::Task<void> MethodChannelMirevo::openMacOSBackgroundItemsSettings() {
    co_await _channel.invokeMethod(QString::fromLatin1("openMacOSBackgroundItemsSettings"));
}

std::shared_ptr<NativeInstallRecovery> MethodChannelMirevo::nativeInstallRecovery() {
    const MethodChannel channel = _channel;
    return std::make_shared<QueryAndRecoverNativeInstallRecovery>(
        [channel](QString id) {
            return invokeTransactionStatus(channel, QString::fromLatin1("queryInstallTransaction"), std::move(id));
        },
        [channel](QString id) {
            return invokeTransactionStatus(channel, QString::fromLatin1("recoverPendingInstallTransaction"), std::move(id));
        });
}

QCoro::Task<std::optional<QString>> Mirevo::getExecutablePath() {
    co_return co_await MirevoPlatform::instance().getExecutablePath();
}

}  // namespace tamvo::update
