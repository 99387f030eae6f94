#pragma once

#include "native/native_channels.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace tamvo {

// The UI layer's record of one sign-in state map of the native side.
struct AuthSnapshot {
    bool signedIn = false;
    bool localDevAuth = false;
    QString email;
    QString displayName;
    QString imageUrl;
    QString userId;
    // A digest naming this sign-in (never its token): work kept before its account was known is its.
    QString signIn;
    QString lastError;
    QString handshakePhase = QStringLiteral("idle");

    // Throws ChannelTypeError when a key it reads holds another type than text ("apiBase"
    // included, which the record does not keep). The flags are true only for exactly true.
    static AuthSnapshot fromMap(const uiengine::EncodableMap& map);

    // The native side opens the browser, waits for it or exchanges the code.
    bool isWaitingOnBrowser() const;

    bool operator==(const AuthSnapshot&) const = default;
};

// The UI layer's end of "com.tamvo.desktop/auth" and its event stream. Catches nothing: platform
// errors and a missing native end reach the caller.
class AuthChannel {
public:
    AuthChannel() = delete;

    static QCoro::Task<uiengine::EncodableMap> start();
    static QCoro::Task<uiengine::EncodableMap> getState();
    // Asked anew for every backend request, so a sign-out counts from the next one.
    static QCoro::Task<std::optional<QString>> sessionToken();
    static QCoro::Task<void> signOut();
    static QCoro::Task<void> presentSignIn();
    // Every state map the native side publishes while the subscription lives.
    static std::unique_ptr<ChannelSubscription> changes(MapEventHandler onChange, StreamErrorHandler onError = {});
    // Sign-in links never carry a token here: the browser hand-off ends in the native side.
    static bool captureIncomingToken(const QUrl& link);
    // Tells the native side which account the signed-in session is, as the backend said.
    static QCoro::Task<void> reportAccount(QString userId);
};

}  // namespace tamvo
