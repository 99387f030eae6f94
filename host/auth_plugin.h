#pragma once

#include "clock/clock.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "event_sink_slot.h"
#include "kept/kept_work.h"
#include "lindvo_desktop_auth.h"
#include "lindvo_keychain.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace uiengine {
class BinaryMessenger;
class PluginRegistrar;
}  // namespace uiengine

namespace tamvo::os {
class Keychain;
class UrlOpener;
class UserDefaults;
}  // namespace tamvo::os

namespace tamvo {


// The native host's sign-in state: the device session token (present = signed in), the user's
// profile, the browser handshake that obtains the token, and the native end of the auth channels.
// One instance per process (`shared()`); main thread only.
class AuthPlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannel = QStringLiteral("com.tamvo.desktop/auth");
    static inline const QString kEventsChannel = QStringLiteral("com.tamvo.desktop/auth_events");
    static inline const QString kAccount = QStringLiteral("desktop-device-token");
    static inline const QString kFallbackService = QStringLiteral("com.tamvolabs.tamvo.dev");
    static inline const QString kClient = QStringLiteral("macos");

    // The first instance made becomes `shared()` until it is destroyed.
    AuthPlugin(os::Keychain& keychain, os::UserDefaults& defaults, os::UrlOpener& urlOpener, QObject* parent = nullptr);
    ~AuthPlugin() override;

    static AuthPlugin* shared();
    // The application's desktop-file id, or the development fallback; fixed on first use.
    static QString keychainService();
    // The device token as stored. A token kept under the development service, from before the app
    // had its own identity, moves to the app's service, so nobody has to sign in again.
    static QCoro::Task<std::optional<QString>> readToken(LindvoKeychain keychain, QString service = keychainService());
    // Reads the stored token and makes a non-empty one the device token, unless the token changed
    // meanwhile (a sign-in or a sign-out since wins over what the keyring held before it).
    QCoro::Task<void> loadStoredToken();

    // Opens "com.tamvo.desktop/auth" and "com.tamvo.desktop/auth_events" on the registrar's messenger.
    void registerWith(uiengine::PluginRegistrar& registrar);
    // The same on any messenger end.
    void attach(uiengine::BinaryMessenger* messenger);

    // Told when the sign-in state flips; the capture coordinator re-arms or stands down there.
    void setAuthChangeHandler(std::function<QCoro::Task<void>(bool signedIn)> handler);
    // What a failed sign-in from the menu does to bring the error into view (the desk by default).
    void setShowDesk(std::function<void()> showDesk);
    // The device's name for the sign-in label (the host name by default).
    void setComputerName(std::function<QString()> computerName);
    // The UI's "start" reads the stored token, and the first read starts the keyring library. While
    // held, that read waits for `releaseStart`, for `limit` at most: the launch holds it until the
    // desk's first frame is out.
    void holdStart(Millis limit);
    void releaseStart();
    // While the start is held: has the keyring read the stored token beside the caller, for the
    // read the start makes once released (releasing it does the same, when this has not).
    void readStoredTokenAhead();

    const std::optional<QString>& deviceToken() const { return _deviceToken; }
    void setDeviceToken(std::optional<QString> token);
    const QString& handshakePhase() const { return _handshakePhase; }
    const QString& lastError() const { return _lastError; }
    const std::optional<QString>& pendingState() const { return _pendingState; }

    // The auth state map; never holds the token.
    uiengine::EncodableMap snapshot() const;
    QString apiBase() const;
    // Who kept work belongs to now: the backend, the signed-in account (as learnt once for this
    // sign-in, also while the backend does not answer) and the sign-in; empty while signed out.
    KeptOwner keptOwner() const;
    // The UI layer learnt the signed-in account from the backend: it is this sign-in's from now on,
    // and work kept before it was known is that account's.
    void learnAccount(const QString& userId);

    // Stores a new token and profile in memory and in the keyring; does not publish.
    void persist(const QString& token, const std::optional<LindvoDesktopAuth::User>& user);
    QCoro::Task<void> signOut();
    QCoro::Task<void> bootstrapDevSessionIfNeeded();

    // The handshake driver.
    QCoro::Task<void> openBrowserForSignIn();
    void presentSignInFromMenu();
    // A URL opened with the application, as the text it was opened with; sign-in callbacks
    // ("tamvo:" with a "state") finish the waiting handshake when their state matches. The scheme
    // must be exactly "tamvo": a parsed URL no longer tells "TAMVO:" from it.
    void handleIncomingURL(const QString& urlText);
    QCoro::Task<void> completeFromCallback(QString state);

    // The channel's method handler, public for tests that call it without a messenger.
    QCoro::Task<uiengine::EncodableValue> handleOnMain(uiengine::MethodCall call);

signals:
    // After every publish, listener or not; for in-process observers such as the status menu.
    void published(const uiengine::EncodableMap& snapshot);
    // The signed-in account became known: its kept work may go.
    void accountKnown();

private:
    void publish();
    // `_userId`, else the account recorded for this sign-in.
    QString knownAccount() const;
    // The device token changes: reads of the keyring begun before it no longer count.
    void changeToken(std::optional<QString> token);
    void setPhase(const QString& phase);
    void clearPending();
    // Starts a polling task and makes it the handshake's task.
    void startPolling(QString state, QString verifier, double interval);
    QCoro::Task<void> finishHandshake(QString state, QString verifier, double interval, bool skipPoll,
                                      SleepCanceller run);
    QCoro::Task<void> notifyAuthChange(bool signedIn);
    void cancelRuns();
    // Ends the attempt after a failed poll or exchange, unless it was cancelled meanwhile.
    void onHandshakeFailure(std::exception_ptr failure, const QString& state, const QString& verifier, double interval,
                            bool skipPoll, const SleepCanceller& run);
    QCoro::Task<void> presentSignInFromMenuTask();
    // The user-facing text of any sign-in failure.
    static QString describe(std::exception_ptr failure);
    // Runs a task to its end without anyone waiting for it; a failure is logged, never lost.
    static void detach(QCoro::Task<void> task);
    // Opens a sign-in page, refusing anything but https (or http to a loopback host).
    void openAuthorizePage(const QUrl& url);

    LindvoKeychain _keychain;
    os::UserDefaults& _defaults;
    os::UrlOpener& _urlOpener;
    std::function<QCoro::Task<void>(bool)> _authChange;
    std::function<void()> _showDesk;
    std::function<QString()> _computerName;

    // Never null, so that publishing before the channels are attached simply drops the event.
    std::shared_ptr<EventSinkSlot> _events = std::make_shared<EventSinkSlot>();
    std::unique_ptr<uiengine::MethodChannel> _channel;

    std::optional<QString> _deviceToken;
    // Counts the changes of the device token, for the reads of the stored one under way.
    quint64 _tokenChanges = 0;
    QString _email;
    QString _displayName;
    QString _userId;
    // The account the stored record names for the sign-in of `_accountLookedUpFor`.
    mutable QString _recordedAccount;
    mutable QString _accountLookedUpFor;
    QString _handshakePhase = QStringLiteral("idle");
    QString _lastError;
    std::optional<QUrl> _lastAuthorizeURL;
    // The running attempt's polling task, and the exchange a callback started; cancelling one
    // makes it end without touching the state.
    std::optional<SleepCanceller> _handshakeTask;
    std::optional<SleepCanceller> _callbackTask;
    std::optional<QString> _pendingState;
    std::optional<QString> _pendingVerifier;
    // Set while the UI's start is held; releasing cancels it.
    std::optional<SleepCanceller> _startHold;
    bool _tokenReadAhead = false;  // for the hold under way
    std::chrono::nanoseconds _startHoldEnds{0};  // on the clock's monotonic time
};

}  // namespace tamvo
