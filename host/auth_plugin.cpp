#include "auth_plugin.h"

#include "desk_chrome.h"
#include "event_sink_slot.h"
#include "desk_config.h"
#include "engine/engine.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSysInfo>

#include <utility>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

Q_LOGGING_CATEGORY(lcAuth, "tamvo.auth")

AuthPlugin* g_sharedAuth = nullptr;

}  // namespace

AuthPlugin::AuthPlugin(os::Keychain& keychain, os::UserDefaults& defaults, os::UrlOpener& urlOpener, QObject* parent)
    : QObject(parent),
      _keychain(keychain),
      _defaults(defaults),
      _urlOpener(urlOpener),
      _showDesk([] { DeskChrome::showDesk(); }),
      _computerName([] { return QSysInfo::machineHostName(); }) {
    if (!g_sharedAuth) g_sharedAuth = this;
}

AuthPlugin::~AuthPlugin() {
    cancelRuns();
    releaseStart();
    if (_channel) {
        _channel->clearMethodCallHandler();
        uiengine::EventChannel(_channel->messenger(), kEventsChannel).setStreamHandler(nullptr);
    }
    if (g_sharedAuth == this) g_sharedAuth = nullptr;
}

AuthPlugin* AuthPlugin::shared() { return g_sharedAuth; }

QString AuthPlugin::keychainService() {
    static const QString service = [] {
        const QString id = QGuiApplication::desktopFileName();
        return id.isEmpty() ? kFallbackService : id;
    }();
    return service;
}

QCoro::Task<std::optional<QString>> AuthPlugin::readToken(LindvoKeychain keychain, QString service) {
    std::optional<QString> stored = co_await keychain.read(service, kAccount);
    if ((stored && !stored->isEmpty()) || service == kFallbackService) co_return stored;
    std::optional<QString> earlier = co_await keychain.read(kFallbackService, kAccount);
    if (!earlier || earlier->isEmpty()) co_return stored;
    // Asked for one after the other, in this order; the caller need not wait for them.
    detach(keychain.save(*earlier, service, kAccount));
    detach(keychain.deleteItem(kFallbackService, kAccount));
    co_return earlier;
}

void AuthPlugin::registerWith(uiengine::PluginRegistrar& registrar) { attach(registrar.messenger()); }

void AuthPlugin::attach(uiengine::BinaryMessenger* messenger) {
    _channel = std::make_unique<uiengine::MethodChannel>(messenger, kChannel);
    // The handler goes with this object (see the destructor), so `this` outlives every call it starts.
    _channel->setAsyncMethodCallHandler([this](uiengine::MethodCall call) { return handleOnMain(std::move(call)); });
    _events = std::make_shared<EventSinkSlot>();
    uiengine::EventChannel(messenger, kEventsChannel).setStreamHandler(_events);
}

void AuthPlugin::setAuthChangeHandler(std::function<QCoro::Task<void>(bool)> handler) { _authChange = std::move(handler); }

void AuthPlugin::setShowDesk(std::function<void()> showDesk) { _showDesk = std::move(showDesk); }

void AuthPlugin::setComputerName(std::function<QString()> computerName) { _computerName = std::move(computerName); }

void AuthPlugin::holdStart(Millis limit) {
    if (_startHold) return;
    _startHold.emplace();
    _tokenReadAhead = false;
    _startHoldEnds = clock().monotonic() + limit;
}

void AuthPlugin::releaseStart() {
    if (!_startHold) return;
    // The held start reads the stored sign-in as soon as it resumes; the keyring starts on that
    // now, while what was queued before the resumption runs.
    readStoredTokenAhead();
    _startHold->cancel();
    _startHold.reset();
}

void AuthPlugin::readStoredTokenAhead() {
    if (!_startHold || std::exchange(_tokenReadAhead, true)) return;
    // Both places readToken looks in, in its order: the keyring answers them one after the other.
    _keychain.readAhead(keychainService(), kAccount);
    if (keychainService() != kFallbackService) _keychain.readAhead(kFallbackService, kAccount);
}

QString AuthPlugin::apiBase() const { return DeskConfig::apiBase(_defaults); }

EncodableMap AuthPlugin::snapshot() const {
    EncodableMap map;
    map.set(QStringLiteral("signedIn"), _deviceToken.has_value());
    map.set(QStringLiteral("email"), _email);
    map.set(QStringLiteral("displayName"), _displayName);
    map.set(QStringLiteral("userId"), _deviceToken ? knownAccount() : QString());
    map.set(QStringLiteral("signIn"), _deviceToken ? KeptWork::signInOf(*_deviceToken) : QString());
    map.set(QStringLiteral("apiBase"), apiBase());
    map.set(QStringLiteral("clerkConfigured"), true);
    map.set(QStringLiteral("authReady"), true);
    map.set(QStringLiteral("host"), QStringLiteral("standalone"));
    map.set(QStringLiteral("handshakePhase"), _handshakePhase);
    map.set(QStringLiteral("lastError"), _lastError);
    return map;
}

QString AuthPlugin::knownAccount() const {
    if (!_deviceToken) return {};
    if (!_userId.isEmpty()) return _userId;
    const QString signIn = KeptWork::signInOf(*_deviceToken);
    if (_accountLookedUpFor != signIn) {
        _accountLookedUpFor = signIn;
        _recordedAccount = KeptWork().accountOf(apiBase(), signIn);
    }
    return _recordedAccount;
}

KeptOwner AuthPlugin::keptOwner() const {
    if (!_deviceToken || _deviceToken->isEmpty()) return {};
    return KeptOwner{apiBase(), knownAccount(), KeptWork::signInOf(*_deviceToken)};
}

void AuthPlugin::learnAccount(const QString& userId) {
    if (!_deviceToken || userId.isEmpty()) return;
    const bool fresh = knownAccount() != userId;
    _userId = userId;
    const QString signIn = KeptWork::signInOf(*_deviceToken);
    KeptWork store;
    store.rememberAccount(apiBase(), signIn, userId);
    store.adopt(apiBase(), signIn, userId);
    _accountLookedUpFor.clear();
    if (!fresh) return;
    publish();
    emit accountKnown();
}

void AuthPlugin::publish() {
    const EncodableMap map = snapshot();
    _events->send(map);
    emit published(map);
}

void AuthPlugin::changeToken(std::optional<QString> token) {
    _deviceToken = std::move(token);
    ++_tokenChanges;
}

void AuthPlugin::setDeviceToken(std::optional<QString> token) { changeToken(std::move(token)); }

QCoro::Task<void> AuthPlugin::loadStoredToken() {
    QPointer<AuthPlugin> self(this);
    const quint64 changes = _tokenChanges;
    const std::optional<QString> stored = co_await readToken(_keychain);
    if (!self || _tokenChanges != changes) co_return;
    if (stored && !stored->isEmpty()) changeToken(*stored);
}

void AuthPlugin::persist(const QString& token, const std::optional<LindvoDesktopAuth::User>& user) {
    changeToken(token);
    _email = user && user->email ? *user->email : QString();
    _displayName = user && user->displayName ? *user->displayName : _email;
    _userId = user ? user->id : QString();
    _accountLookedUpFor.clear();
    // Stored beside the caller; a read or a delete asked for later comes after it.
    detach(_keychain.save(token, keychainService(), kAccount));
    if (!_userId.isEmpty()) {
        KeptWork store;
        store.rememberAccount(apiBase(), KeptWork::signInOf(token), _userId);
        store.adopt(apiBase(), KeptWork::signInOf(token), _userId);
    }
}

QCoro::Task<void> AuthPlugin::signOut() {
    QPointer<AuthPlugin> self(this);
    cancelRuns();
    clearPending();
    _handshakePhase = QStringLiteral("idle");
    if (_deviceToken) {
        co_await LindvoDesktopAuth::revoke(apiBase(), *_deviceToken);
        if (!self) co_return;
    }
    // The ended sign-in names no account any more; the work kept for it stays the account's.
    if (_deviceToken) KeptWork().forgetSignIn(apiBase(), KeptWork::signInOf(*_deviceToken));
    changeToken(std::nullopt);
    _accountLookedUpFor.clear();
    _email.clear();
    _displayName.clear();
    _userId.clear();
    // Deleted beside the caller: a read asked for later comes after it.
    detach(_keychain.deleteItem(keychainService(), kAccount));
    publish();
    detach(notifyAuthChange(false));
}

QCoro::Task<void> AuthPlugin::bootstrapDevSessionIfNeeded() {
    QPointer<AuthPlugin> self(this);
    co_await loadStoredToken();
    if (!self) co_return;
    publish();
}

QCoro::Task<void> AuthPlugin::notifyAuthChange(bool signedIn) {
    if (!_authChange) co_return;
    co_await _authChange(signedIn);
}

QCoro::Task<EncodableValue> AuthPlugin::handleOnMain(uiengine::MethodCall call) {
    QPointer<AuthPlugin> self(this);
    const QString& method = call.method;
    if (method == QLatin1String("start")) {
        const Millis held = _startHold ? std::chrono::ceil<Millis>(_startHoldEnds - clock().monotonic()) : Millis(0);
        if (held > Millis(0)) {
            co_await clock().sleepFor(held, *_startHold);
            if (!self) co_return EncodableValue();
        }
        co_await loadStoredToken();
        if (!self) co_return EncodableValue();
        publish();
        co_return snapshot();
    }
    if (method == QLatin1String("getState")) co_return snapshot();
    if (method == QLatin1String("sessionToken")) {
        if (_deviceToken) co_return EncodableValue(*_deviceToken);
        co_return EncodableValue();
    }
    if (method == QLatin1String("setSessionToken")) {
        const QString token = call.arguments.isMap() ? call.arguments.toMap().getString(QStringLiteral("token")).trimmed()
                                                     : QString();
        if (token.isEmpty()) throw uiengine::PlatformException(QStringLiteral("token"), QStringLiteral("Missing token"));
        persist(token, std::nullopt);
        _handshakePhase = QStringLiteral("idle");
        _lastError.clear();
        publish();
        detach(notifyAuthChange(true));
        co_return EncodableValue();
    }
    if (method == QLatin1String("presentSignIn")) {
        std::exception_ptr failure;
        try {
            co_await openBrowserForSignIn();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString description = describe(failure);
            qCWarning(lcAuth).noquote() << "AuthPlugin presentSignIn failed:" << description;
            throw uiengine::PlatformException(QStringLiteral("signIn"), description);
        }
        co_return EncodableValue();
    }
    if (method == QLatin1String("signOut")) {
        co_await signOut();
        co_return EncodableValue();
    }
    if (method == QLatin1String("setAccount")) {
        const QString userId = call.arguments.isMap() ? call.arguments.toMap().getString(QStringLiteral("userId")).trimmed() : QString();
        learnAccount(userId);
        co_return EncodableValue();
    }
    throw uiengine::MethodNotImplementedException(method);
}

QString AuthPlugin::describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const LindvoDesktopAuth::Failure& known) {
        return known.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("Sign-in failed.");
}

namespace {

QCoro::Task<void> runDetached(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& failure) {
        qCWarning(lcAuth).noquote() << "background sign-in task failed:" << failure.what();
    }
}

}  // namespace

void AuthPlugin::detach(QCoro::Task<void> task) { runDetached(std::move(task)); }

}  // namespace tamvo
