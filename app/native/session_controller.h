#pragma once

#include "api/models/account_models.h"
#include "native/auth_channel.h"
#include "native/capture_snapshot.h"
#include "clock/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace uiengine {
class Engine;
}

namespace tamvo {

class ChannelSubscription;
class TamvoClient;
class Timer;

// The UI layer's observable session: the native side's sign-in state, the signed-in user's
// capture configuration (profile, voice presets, rewrite macros), a loading flag and an error
// text. It keeps the configuration fresh while signed in, pushes every new one to the native
// side and clears everything when the session ends. Screens listen to `changed`.
class SessionController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval{30};

    // `lifecycle`, when given, is the engine whose resume triggers a sync.
    explicit SessionController(std::shared_ptr<const TamvoClient> client, uiengine::Engine* lifecycle = nullptr,
                               QObject* parent = nullptr);
    ~SessionController() override;

    const std::shared_ptr<const TamvoClient>& client() const { return _client; }
    const std::optional<AuthSnapshot>& auth() const { return _auth; }
    const std::optional<Me>& me() const { return _me; }
    const std::vector<VoicePreset>& presets() const { return _presets; }
    const std::vector<RewriteMacro>& macros() const { return _macros; }
    const std::optional<QString>& configRevision() const { return _applied->revision(); }
    const std::optional<QString>& error() const { return _error; }
    // Why the last configuration sync failed; none once one goes through.
    const std::exception_ptr& syncFailure() const { return _syncFailure; }
    bool loading() const { return _loading; }
    bool localMacrosChecked() const { return _localMacrosChecked; }
    bool signedIn() const { return _auth && _auth->signedIn; }
    bool syncing() const { return _inFlight != nullptr; }
    bool pollArmed() const;

    // What start() waits for before it returns.
    enum class StartWait {
        // The first sync of the capture configuration, when signed in.
        FirstSync,
        // Only the sign-in state: the first sync has begun and goes on by itself (the poll is
        // armed once it ends). The app's start uses this, so a server that takes requests and
        // never answers holds nothing up for a whole time-out before the desk loads its own data.
        SignInState,
    };

    // Reads the sign-in state, subscribes to its changes and, when signed in, syncs the capture
    // configuration and arms the poll. Failures end up in `error`, never in the caller.
    QCoro::Task<void> start(StartWait wait = StartWait::FirstSync);
    // One configuration sync; a caller arriving while one runs waits for that same one. Returns
    // at once when signed out. Never fails.
    QCoro::Task<void> syncCapture();
    // After a settings edit: waits for the running sync, then syncs and re-applies the
    // configuration even when its revision is unchanged.
    QCoro::Task<void> reloadCapture();
    // Failures of the native sign-out reach the caller.
    QCoro::Task<void> signOut();
    QCoro::Task<void> presentSignIn();
    // Stops the poll, the lifecycle listener and the auth subscription. Called before the
    // controller goes away; later triggers do nothing.
    void dispose();

signals:
    void changed();
    // A configuration sync went through: the backend answers again. Screens that show a load
    // error reload on it.
    void syncSucceeded();

private:
    struct Sync;

    // Resumes once `sync` has ended.
    static QCoro::Task<void> _waitFor(std::shared_ptr<Sync> sync);
    QCoro::Task<void> _runSync();
    // The first sync of a start that did not wait for it, then the poll.
    QCoro::Task<void> _firstSyncThenPoll();
    QCoro::Task<void> _syncOnce();
    // The configuration after the once-per-sign-in import of the device's own macros.
    QCoro::Task<CaptureConfig> _takeLocalMacros(CaptureConfig config);
    QCoro::Task<void> _invalidate(QString message);
    QCoro::Task<void> _onNativeAuth(uiengine::EncodableMap map);
    void _armPoll();
    void _clearCaptureState();
    void _setError(std::optional<QString> error);
    // Starts a sync nobody waits for (poll tick, resume).
    void _kickSync();

    std::shared_ptr<const TamvoClient> _client;
    QPointer<uiengine::Engine> _lifecycle;
    std::optional<AuthSnapshot> _auth;
    std::optional<Me> _me;
    std::vector<VoicePreset> _presets;
    std::vector<RewriteMacro> _macros;
    std::shared_ptr<AppliedCaptureRevision> _applied = std::make_shared<AppliedCaptureRevision>();
    std::optional<QString> _error;
    std::exception_ptr _syncFailure;
    bool _loading = true;
    bool _localMacrosChecked = false;
    // Device macros already created on the backend during this sign-in's unfinished import, by
    // name and instruction, so a retry creates only the rest.
    std::vector<std::pair<QString, QString>> _importedLocal;
    // Device macros still waiting for their backend copy: pushed along with the backend's so the
    // native store keeps them.
    std::vector<RewriteMacro> _pendingLocal;
    // The device macros that went down with the last applied push; a poll whose configuration and
    // waiting macros are both unchanged pushes nothing.
    std::vector<std::pair<QString, QString>> _pushedLocal;
    // Device macros the backend refused for good (a 4xx answer) during this sign-in: kept on the
    // device, never asked for again.
    std::vector<std::pair<QString, QString>> _refusedLocal;
    // After a failure that may pass, the import waits before it asks again, twice as long each time.
    Millis _importBackoff{0};
    std::chrono::nanoseconds _importRetryAt{0};
    // Counts cleared sessions, so a sync that outlives its session drops what it fetched.
    quint64 _session = 0;
    std::shared_ptr<Sync> _inFlight;
    std::unique_ptr<Timer> _poll;
    std::unique_ptr<ChannelSubscription> _authChanges;
    QMetaObject::Connection _lifecycleConnection;
    bool _disposed = false;
};

}  // namespace tamvo
