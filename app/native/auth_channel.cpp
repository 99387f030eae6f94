#include "native/auth_channel.h"

#include "engine/method_channel.h"

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kAuthChannel = QStringLiteral("com.tamvo.desktop/auth");
const QString kAuthEvents = QStringLiteral("com.tamvo.desktop/auth_events");

QCoro::Task<EncodableValue> invoke(QString method) {
    return uiengine::MethodChannel(NativeChannels::messenger(), kAuthChannel).invokeMethod(std::move(method));
}

QCoro::Task<std::optional<QString>> tokenAnswer(QCoro::Task<EncodableValue> call) {
    const EncodableValue token = co_await std::move(call);
    if (token.isNull()) co_return std::nullopt;
    if (!token.isString()) throw ChannelTypeError("the session token is not text");
    co_return token.toString();
}

QString textOf(const EncodableMap& map, const QString& key, const QString& fallback) {
    const EncodableValue* value = map.find(key);
    if (!value || value->isNull()) return fallback;
    if (!value->isString())
        throw ChannelTypeError(QStringLiteral("auth state \"%1\" is not text").arg(key).toStdString());
    return value->toString();
}

bool exactlyTrue(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    return value && value->isBool() && value->toBool();
}

}  // namespace

AuthSnapshot AuthSnapshot::fromMap(const EncodableMap& map) {
    textOf(map, QStringLiteral("apiBase"), {});
    AuthSnapshot snapshot;
    snapshot.signedIn = exactlyTrue(map, QStringLiteral("signedIn"));
    snapshot.localDevAuth = exactlyTrue(map, QStringLiteral("localDevAuth"));
    snapshot.email = textOf(map, QStringLiteral("email"), {});
    snapshot.displayName = textOf(map, QStringLiteral("displayName"), {});
    snapshot.imageUrl = textOf(map, QStringLiteral("imageUrl"), {});
    snapshot.userId = textOf(map, QStringLiteral("userId"), {});
    snapshot.signIn = textOf(map, QStringLiteral("signIn"), {});
    snapshot.lastError = textOf(map, QStringLiteral("lastError"), {});
    snapshot.handshakePhase = textOf(map, QStringLiteral("handshakePhase"), QStringLiteral("idle"));
    return snapshot;
}

bool AuthSnapshot::isWaitingOnBrowser() const {
    return handshakePhase == QLatin1String("opening") || handshakePhase == QLatin1String("waiting") ||
           handshakePhase == QLatin1String("exchanging");
}

QCoro::Task<EncodableMap> AuthChannel::start() {
    return mapAnswer(invoke(QStringLiteral("start")), QStringLiteral("the auth start answer"));
}

QCoro::Task<EncodableMap> AuthChannel::getState() {
    return mapAnswer(invoke(QStringLiteral("getState")), QStringLiteral("the auth state"));
}

QCoro::Task<std::optional<QString>> AuthChannel::sessionToken() { return tokenAnswer(invoke(QStringLiteral("sessionToken"))); }

QCoro::Task<void> AuthChannel::signOut() { return dropAnswer(invoke(QStringLiteral("signOut"))); }

QCoro::Task<void> AuthChannel::reportAccount(QString userId) {
    return dropAnswer(uiengine::MethodChannel(NativeChannels::messenger(), kAuthChannel)
                          .invokeMethod(QStringLiteral("setAccount"), EncodableMap{{QStringLiteral("userId"), userId}}));
}

QCoro::Task<void> AuthChannel::presentSignIn() { return dropAnswer(invoke(QStringLiteral("presentSignIn"))); }

std::unique_ptr<ChannelSubscription> AuthChannel::changes(MapEventHandler onChange, StreamErrorHandler onError) {
    return listenForMaps(kAuthEvents, std::move(onChange), std::move(onError));
}

bool AuthChannel::captureIncomingToken(const QUrl&) { return false; }

}  // namespace tamvo
