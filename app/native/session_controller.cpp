#include "native/session_controller.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
#include "engine/engine.h"
#include "native/capture_channel.h"
#include "native/native_channels.h"
#include "native/product_host.h"
#include "native/reminder_sync.h"
#include "platform/debug_log.h"

#include <QCoroSignal>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

// One running configuration sync; everyone who asks for a sync meanwhile waits for `finished`.
class SessionSyncRun : public QObject {
    Q_OBJECT
public:
    bool done = false;

signals:
    void finished();
};

struct SessionController::Sync {
    SessionSyncRun run;
    quint64 session = 0;
};

namespace {

const QString kSessionArea = QStringLiteral("session");
// The import's waits after a failure that may pass: the first, doubled each time up to the longest.
constexpr Millis kImportRetryFirst{30000};
constexpr Millis kImportRetryLongest{30 * 60 * 1000};

std::vector<std::pair<QString, QString>> macroKeys(const std::vector<RewriteMacro>& macros) {
    std::vector<std::pair<QString, QString>> keys;
    for (const RewriteMacro& macro : macros) keys.emplace_back(macro.name, macro.instruction);
    return keys;
}

QString textOf(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Built outside the coroutine: the compiler mishandles brace-built JSON inside one.
nlohmann::ordered_json macroFields(const RewriteMacro& macro) {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    fields["name"] = macro.name.toStdString();
    fields["instruction"] = macro.instruction.toStdString();
    return fields;
}

}  // namespace

SessionController::SessionController(std::shared_ptr<const TamvoClient> client, uiengine::Engine* lifecycle, QObject* parent)
    : QObject(parent), _client(std::move(client)), _lifecycle(lifecycle) {}

SessionController::~SessionController() { dispose(); }

bool SessionController::pollArmed() const { return _poll && _poll->isActive(); }

QCoro::Task<void> SessionController::start(StartWait wait) {
    QPointer<SessionController> self(this);
    _loading = true;
    _error.reset();
    emit changed();
    try {
        const EncodableMap state = co_await AuthChannel::getState();
        if (!self) co_return;
        _auth = AuthSnapshot::fromMap(state);
        if (!_authChanges && !_disposed) {
            _authChanges = AuthChannel::changes(
                [this](const EncodableMap& map) { _onNativeAuth(map); },
                [](std::exception_ptr error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        DebugLog::error(kSessionArea, QStringLiteral("auth-events"), e);
                    } catch (...) {
                        DebugLog::error(kSessionArea, QStringLiteral("auth-events"), QStringLiteral("unknown error"));
                    }
                });
        }
        if (_lifecycle && !_lifecycleConnection && !_disposed) {
            _lifecycleConnection = connect(_lifecycle, &uiengine::Engine::lifecycleStateChanged, this,
                                           [this](uiengine::AppLifecycleState state) {
                                               if (state == uiengine::AppLifecycleState::Resumed && signedIn()) _kickSync();
                                           });
        }
        ReminderSync::bind(_client);
        if (signedIn() && wait == StartWait::SignInState) {
            _firstSyncThenPoll();
        } else if (signedIn()) {
            co_await syncCapture();
            if (!self) co_return;
            // A session the backend refused during that sync is over: nothing to poll for.
            if (signedIn()) _armPoll();
        } else {
            ProductHost::setStripSilence(true);
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        _error = textOf(e);
    } catch (...) {
        if (!self) co_return;
        _error = QStringLiteral("Unknown error");
    }
    _loading = false;
    emit changed();
}

QCoro::Task<void> SessionController::syncCapture() {
    if (!signedIn() || _disposed) co_return;
    QPointer<SessionController> self(this);
    // A sync left over from an ended session fetched for that one: let it end, then start anew.
    while (_inFlight && _inFlight->session != _session) {
        co_await _waitFor(_inFlight);
        if (!self || !signedIn() || _disposed) co_return;
    }
    if (_inFlight) {
        co_await _waitFor(_inFlight);
        co_return;
    }
    auto sync = std::make_shared<Sync>();
    sync->session = _session;
    _inFlight = sync;
    co_await _runSync();
    if (self && _inFlight == sync) _inFlight.reset();
    sync->run.done = true;
    emit sync->run.finished();
}

QCoro::Task<void> SessionController::reloadCapture() {
    if (!signedIn() || _disposed) co_return;
    QPointer<SessionController> self(this);
    // A sync started before the edit may have fetched the old configuration: let it end, then
    // start one of our own.
    while (_inFlight) {
        co_await _waitFor(_inFlight);
        if (!self) co_return;
    }
    _applied->forget();
    co_await syncCapture();
}

QCoro::Task<void> SessionController::signOut() {
    QPointer<SessionController> self(this);
    co_await AuthChannel::signOut();
    if (!self) co_return;
    _clearCaptureState();
    const EncodableMap state = co_await AuthChannel::getState();
    if (!self) co_return;
    _auth = AuthSnapshot::fromMap(state);
    emit changed();
}

QCoro::Task<void> SessionController::presentSignIn() {
    QPointer<SessionController> self(this);
    _error.reset();
    emit changed();
    std::optional<QString> failure;
    try {
        co_await AuthChannel::presentSignIn();
    } catch (const std::exception& e) {
        failure = textOf(e);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (!self || !failure) co_return;
    _setError(failure);
}

void SessionController::dispose() {
    if (_disposed) return;
    _disposed = true;
    _poll.reset();
    if (_lifecycleConnection) disconnect(_lifecycleConnection);
    _authChanges.reset();
}

QCoro::Task<void> SessionController::_runSync() {
    QPointer<SessionController> self(this);
    std::exception_ptr failure;
    try {
        co_await _syncOnce();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _syncFailure = failure;

    std::optional<QString> invalidSession;
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        DebugLog::error(kSessionArea, QStringLiteral("sync"), e);
        text = e.message().value_or(textOf(e));
        if (e.statusCode() == 401) invalidSession = text;
    } catch (const std::exception& e) {
        DebugLog::error(kSessionArea, QStringLiteral("sync"), e);
        text = textOf(e);
    } catch (...) {
        text = QStringLiteral("Unknown error");
        DebugLog::error(kSessionArea, QStringLiteral("sync"), text);
    }
    if (invalidSession) {
        co_await _invalidate(*invalidSession);
        co_return;
    }
    _setError(text);
}

QCoro::Task<void> SessionController::_syncOnce() {
    QPointer<SessionController> self(this);
    const quint64 session = _session;
    const auto ended = [&] { return !self || _session != session; };
    CaptureConfig config = co_await _client->captureConfig();
    if (ended()) co_return;
    if (!_localMacrosChecked) {
        config = co_await _takeLocalMacros(std::move(config));
        if (ended()) co_return;
        // Done only once every device macro has its backend copy; until then syncs retry the
        // rest, backing off, and never those the backend refused for good.
        _localMacrosChecked = _pendingLocal.empty();
        if (_localMacrosChecked) _importedLocal.clear();
    }

    // Device macros still waiting for their backend copy go down with the backend's, so the
    // native store, which the push replaces, keeps them. Such a push is never recorded as
    // applied: the configuration after the import must go down too.
    CaptureConfig pushed = config;
    pushed.macros.insert(pushed.macros.end(), _pendingLocal.begin(), _pendingLocal.end());
    // The applied revision stands for the backend's configuration alone: a push that changes the
    // device macros going down with it must go down whatever the revision.
    const std::vector<std::pair<QString, QString>> pendingKeys = macroKeys(_pendingLocal);
    if (pendingKeys != _pushedLocal) _applied->forget();
    const bool applied = co_await AppliedCaptureRevision::pushIfNew(_applied, std::move(pushed));
    if (!self) co_return;
    if (_session != session) {
        // Signed out meanwhile: the next session must push its configuration whatever its
        // revision, and the cleared state stays cleared.
        _applied->forget();
        ProductHost::setStripSilence(true);
        co_return;
    }
    if (applied) _pushedLocal = pendingKeys;
    if (applied) {
        _me = std::move(config.me);
        _presets = std::move(config.presets);
        _macros = std::move(config.macros);
        emit changed();
    }

    co_await ReminderSync::pull(_client);
    if (ended()) co_return;
    _syncFailure = nullptr;
    if (_error) _setError(std::nullopt);
    if (!self || ended()) co_return;
    emit syncSucceeded();
}

QCoro::Task<CaptureConfig> SessionController::_takeLocalMacros(CaptureConfig config) {
    // An account with macros of its own keeps them, unless this sign-in already began importing.
    if (!config.macros.empty() && _importedLocal.empty() && _pendingLocal.empty()) {
        _pendingLocal.clear();
        co_return config;
    }
    QPointer<SessionController> self(this);
    const EncodableList local = co_await CaptureChannel::macrosSnapshot();
    if (!self) co_return config;

    // The native store holds the backend's macros too once a push went down: only the rest are
    // the device's own.
    const auto isBackends = [&config](const RewriteMacro& macro) {
        return std::any_of(config.macros.begin(), config.macros.end(), [&macro](const RewriteMacro& backend) {
            return (!macro.id.isEmpty() && backend.id == macro.id) ||
                   (backend.name.trimmed() == macro.name && backend.instruction.trimmed() == macro.instruction);
        });
    };
    const auto listed = [](const std::vector<std::pair<QString, QString>>& keys, const std::pair<QString, QString>& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    std::vector<RewriteMacro> kept;
    for (const EncodableValue& value : local) {
        const EncodableMap& macro = value.toMap();
        const QString name = macro.getString(QStringLiteral("name")).trimmed();
        const QString instruction = macro.getString(QStringLiteral("instruction")).trimmed();
        if (name.isEmpty() || instruction.isEmpty()) continue;
        const std::pair<QString, QString> key{name, instruction};
        if (listed(_importedLocal, key)) continue;
        RewriteMacro candidate{macro.getString(QStringLiteral("id")), name, instruction};
        if (isBackends(candidate)) continue;
        kept.push_back(std::move(candidate));
    }
    _pendingLocal.clear();
    if (kept.empty()) co_return config;
    // Still backing off after a failure that may pass: the macros stay waiting, on the device.
    if (clock().monotonic() < _importRetryAt) {
        _pendingLocal = std::move(kept);
        co_return config;
    }

    int created = 0;
    bool mayPass = false;
    std::vector<RewriteMacro> waiting;
    for (const RewriteMacro& macro : kept) {
        const std::pair<QString, QString> key{macro.name, macro.instruction};
        if (listed(_refusedLocal, key)) {
            waiting.push_back(macro);
            continue;
        }
        std::optional<QString> failure;
        bool forGood = false;
        try {
            co_await _client->createMacro(macroFields(macro));
        } catch (const TamvoClientException& e) {
            failure = e.message().value_or(textOf(e));
            // The backend's "no" to this macro; it says the same next time. Time-outs and
            // rate limits pass.
            const int64_t status = e.statusCode();
            forGood = status >= 400 && status < 500 && status != 408 && status != 429;
        } catch (const std::exception& e) {
            failure = textOf(e);
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
        if (!self) co_return config;
        if (failure) {
            DebugLog::error(kSessionArea, QStringLiteral("macro-import"), *failure);
            waiting.push_back(macro);
            if (forGood) {
                _refusedLocal.push_back(key);
            } else {
                mayPass = true;
            }
        } else {
            ++created;
            _importedLocal.push_back(key);
        }
    }
    _pendingLocal = std::move(waiting);
    if (mayPass) {
        _importBackoff = std::min(std::max(kImportRetryFirst, _importBackoff * 2), kImportRetryLongest);
        _importRetryAt = clock().monotonic() + _importBackoff;
    } else {
        _importBackoff = Millis::zero();
    }
    if (created == 0) co_return config;
    CaptureConfig fresh = co_await _client->captureConfig();
    co_return fresh;
}

QCoro::Task<void> SessionController::_invalidate(QString message) {
    QPointer<SessionController> self(this);
    DebugLog::line(kSessionArea, QStringLiteral("auth"), QStringLiteral("invalid session — clearing token"));
    try {
        co_await AuthChannel::signOut();
    } catch (const std::exception& e) {
        DebugLog::error(kSessionArea, QStringLiteral("auth"), e);
    }
    if (!self) co_return;
    _clearCaptureState();
    try {
        const EncodableMap state = co_await AuthChannel::getState();
        if (!self) co_return;
        _auth = AuthSnapshot::fromMap(state);
    } catch (const std::exception& e) {
        if (!self) co_return;
        DebugLog::error(kSessionArea, QStringLiteral("auth"), e);
    }
    _error = message;
    emit changed();
}

QCoro::Task<void> SessionController::_onNativeAuth(EncodableMap map) {
    AuthSnapshot next;
    try {
        next = AuthSnapshot::fromMap(map);
    } catch (const std::exception& e) {
        DebugLog::error(kSessionArea, QStringLiteral("auth"), e);
        co_return;
    }
    QPointer<SessionController> self(this);
    const bool wasSignedIn = signedIn();
    _auth = next;
    if (!next.lastError.isEmpty()) _error = next.lastError;
    if (!wasSignedIn && next.signedIn) {
        _localMacrosChecked = false;
        _importedLocal.clear();
        _pendingLocal.clear();
        _pushedLocal.clear();
        _refusedLocal.clear();
        _importBackoff = Millis::zero();
        _importRetryAt = {};
        co_await syncCapture();
        if (!self) co_return;
        if (signedIn()) _armPoll();
    } else if (wasSignedIn && !next.signedIn) {
        _clearCaptureState();
    }
    emit changed();
}

void SessionController::_armPoll() {
    if (_disposed) return;
    _poll.reset();
    _poll = clock().periodic(std::chrono::duration_cast<Millis>(kPollInterval), [this] { _kickSync(); });
}

void SessionController::_clearCaptureState() {
    ++_session;
    _poll.reset();
    _me.reset();
    _presets.clear();
    _macros.clear();
    _applied->forget();
    _localMacrosChecked = false;
    _importedLocal.clear();
    _pendingLocal.clear();
    _pushedLocal.clear();
    _refusedLocal.clear();
    _importBackoff = Millis::zero();
    _importRetryAt = {};
    ProductHost::setStripSilence(true);
    ReminderSync::clear();
}

void SessionController::_setError(std::optional<QString> error) {
    // A failure said again changes nothing: the screens that follow the session are not told, so
    // a backend that stays down does not have them load and rebuild at every sync.
    if (error == _error) return;
    _error = std::move(error);
    emit changed();
}

void SessionController::_kickSync() { syncCapture(); }

QCoro::Task<void> SessionController::_firstSyncThenPoll() {
    QPointer<SessionController> self(this);
    co_await syncCapture();
    // A session the backend refused during that sync is over: nothing to poll for.
    if (self && signedIn()) _armPoll();
}

QCoro::Task<void> SessionController::_waitFor(std::shared_ptr<Sync> sync) {
    if (!sync->run.done) co_await qCoro(&sync->run, &SessionSyncRun::finished);
}

}  // namespace tamvo

#include "session_controller.moc"
