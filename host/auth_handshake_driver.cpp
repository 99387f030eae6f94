// The browser sign-in run of AuthPlugin: begin, open the page, poll or take the callback, exchange.
#include "auth_plugin.h"

#include "capture_log.h"
#include "os/url_opener.h"
#include "web_url_policy.h"

#include <QLoggingCategory>
#include <QUrlQuery>

namespace tamvo {

namespace {

const QString kPhaseIdle = QStringLiteral("idle");
const QString kOpening = QStringLiteral("opening");
const QString kWaiting = QStringLiteral("waiting");
const QString kExchanging = QStringLiteral("exchanging");

bool isCancellation(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const LindvoDesktopAuth::CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

bool sameRun(const std::optional<SleepCanceller>& held, const SleepCanceller& run) {
    return held && held->state() == run.state();
}

}  // namespace

void AuthPlugin::setPhase(const QString& phase) { _handshakePhase = phase; }

void AuthPlugin::clearPending() {
    _pendingState.reset();
    _pendingVerifier.reset();
    _lastAuthorizeURL.reset();
}

void AuthPlugin::cancelRuns() {
    if (_handshakeTask) _handshakeTask->cancel();
    if (_callbackTask) _callbackTask->cancel();
    _handshakeTask.reset();
    _callbackTask.reset();
}

void AuthPlugin::openAuthorizePage(const QUrl& url) {
    // The address comes from the backend; the desktop would launch whatever handler its scheme names.
    if (!WebUrlPolicy::isSecureWebUrl(url))
        throw LindvoDesktopAuth::Failure(QStringLiteral("The sign-in page address is not a secure web address."));
    if (!_urlOpener.openUrl(url)) throw LindvoDesktopAuth::Failure(QStringLiteral("The browser could not be opened."));
}

QCoro::Task<void> AuthPlugin::openBrowserForSignIn() {
    QPointer<AuthPlugin> self(this);
    if (_deviceToken) {
        publish();
        co_return;
    }
    if (_handshakePhase == kWaiting && _lastAuthorizeURL) {
        openAuthorizePage(*_lastAuthorizeURL);
        co_return;
    }
    cancelRuns();
    const SleepCanceller run;
    _handshakeTask = run;
    _lastError.clear();
    setPhase(kOpening);
    publish();

    const QString verifier = LindvoDesktopAuth::makeVerifier();
    const QString challenge = LindvoDesktopAuth::challenge(verifier);
    QString label = _computerName ? _computerName() : QString();
    if (label.isEmpty()) label = QStringLiteral("Tamvo");

    std::optional<LindvoDesktopAuth::Begin> begun;
    std::exception_ptr failure;
    try {
        begun = co_await LindvoDesktopAuth::begin(apiBase(), challenge, kClient, label);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer sign-in or a sign-out took over while the backend answered; the state is theirs.
    if (!self || run.isCancelled()) co_return;
    if (!failure) {
        _pendingState = begun->state;
        _pendingVerifier = verifier;
        _lastAuthorizeURL = begun->authorizeURL;
        try {
            openAuthorizePage(begun->authorizeURL);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Nothing waits on the browser now, so the phase must not claim otherwise.
        _handshakeTask.reset();
        clearPending();
        setPhase(kPhaseIdle);
        _lastError = describe(failure);
        publish();
        std::rethrow_exception(failure);
    }
    setPhase(kWaiting);
    publish();
    detach(finishHandshake(begun->state, verifier, begun->pollInterval, false, run));
}

void AuthPlugin::startPolling(QString state, QString verifier, double interval) {
    const SleepCanceller run;
    _handshakeTask = run;
    detach(finishHandshake(std::move(state), std::move(verifier), interval, false, run));
}

QCoro::Task<void> AuthPlugin::finishHandshake(QString state, QString verifier, double interval, bool skipPoll,
                                              SleepCanceller run) {
    QPointer<AuthPlugin> self(this);
    if (_deviceToken) co_return;
    std::exception_ptr failure;
    if (!skipPoll) {
        try {
            co_await LindvoDesktopAuth::pollUntilAuthorized(apiBase(), state, interval, run);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            onHandshakeFailure(failure, state, verifier, interval, skipPoll, run);
            co_return;
        }
        // A poll answered after the run was cancelled (by a callback, say) must not act.
        if (run.isCancelled()) co_return;
    }
    setPhase(kExchanging);
    publish();

    std::optional<LindvoDesktopAuth::Exchange> exchanged;
    try {
        exchanged = co_await LindvoDesktopAuth::exchange(apiBase(), state, verifier);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        onHandshakeFailure(failure, state, verifier, interval, skipPoll, run);
        co_return;
    }
    // Signed out (or restarted) while the exchange ran: the user no longer wants this token.
    if (run.isCancelled()) co_return;
    persist(exchanged->token, exchanged->user);
    clearPending();
    if (sameRun(_handshakeTask, run)) _handshakeTask.reset();
    setPhase(kPhaseIdle);
    _lastError.clear();
    publish();
    co_await notifyAuthChange(true);
}

void AuthPlugin::onHandshakeFailure(std::exception_ptr failure, const QString& state, const QString& verifier,
                                    double interval, bool skipPoll, const SleepCanceller& run) {
    if (isCancellation(failure) || run.isCancelled()) return;
    if (_deviceToken) return;
    if (skipPoll) {
        startPolling(state, verifier, interval);
        return;
    }
    if (sameRun(_handshakeTask, run)) _handshakeTask.reset();
    _lastError = describe(failure);
    setPhase(kPhaseIdle);
    publish();
}

void AuthPlugin::handleIncomingURL(const QString& urlText) {
    const QUrl url(urlText);
    CaptureLog::info(QStringLiteral("auth"), QStringLiteral("callback"), {{QStringLiteral("url"), WebUrlPolicy::loggable(url)}});
    // QUrl lower-cases the scheme it parses; the text keeps it as it came.
    const qsizetype colon = urlText.indexOf(QLatin1Char(':'));
    if (colon < 0 || QStringView(urlText).left(colon) != QLatin1String("tamvo")) return;
    const QUrlQuery query(url);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).trimmed();
    if (state.isEmpty()) return;
    detach(completeFromCallback(state));
}

QCoro::Task<void> AuthPlugin::completeFromCallback(QString state) {
    QPointer<AuthPlugin> self(this);
    if (_deviceToken) co_return;
    if (!_pendingState || *_pendingState != state) co_return;
    if (!_pendingVerifier) co_return;
    // The browser may deliver the same callback twice; one exchange of a state is enough.
    if (_callbackTask) co_return;
    // The wait saw the approval first and its exchange is under way: that one signs in. Cancelled
    // for the callback's own, it would throw its token away, and the server refuses a second
    // exchange of the same state.
    if (_handshakePhase == kExchanging) co_return;
    if (_handshakeTask) _handshakeTask->cancel();
    _handshakeTask.reset();
    const SleepCanceller run;
    _callbackTask = run;
    co_await finishHandshake(state, *_pendingVerifier, 1.0, true, run);
    if (self && sameRun(_callbackTask, run)) _callbackTask.reset();
}

void AuthPlugin::presentSignInFromMenu() { detach(presentSignInFromMenuTask()); }

QCoro::Task<void> AuthPlugin::presentSignInFromMenuTask() {
    QPointer<AuthPlugin> self(this);
    std::exception_ptr failure;
    try {
        co_await openBrowserForSignIn();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) co_return;
    const QString description = describe(failure);
    _lastError = description;
    publish();
    CaptureLog::write(CaptureLog::line(QStringLiteral("E"), QStringLiteral("auth"), QStringLiteral("presentSignIn"),
                                       {{QStringLiteral("message"), description}}));
    if (_showDesk) _showDesk();
}

}  // namespace tamvo
