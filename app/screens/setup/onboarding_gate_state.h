#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tamvo {

class Timer;

// What stands between a signed-in user and the desk: the permissions step, then (once the
// backend's onboarding record has arrived) the onboarding conversation while that record says
// "pending", then the desk. Back in the foreground after the permissions step, it checks the
// permissions again and returns to that step when one was taken away.
class OnboardingGateState : public QObject {
    Q_OBJECT
public:
    enum class Step { Permissions, Loading, Conversation, Desk };

    using Loader = std::function<QCoro::Task<nlohmann::ordered_json>()>;
    using SignOut = std::function<QCoro::Task<void>()>;

    static const QString kLoadingText;
    // Shown in place of the loading text while the server does not answer.
    static const QString kUnreachable;
    static const QString kNotFound;
    static const QString kSessionExpired;
    static const QString kLoadFailed;
    static const QString kSignOutFailed;
    // "Could not load your setup (HTTP <status>). Please try again."
    static QString statusFailure(int64_t statusCode);

    // `load` fetches the onboarding record; `signOut` ends the session.
    OnboardingGateState(Loader load, SignOut signOut, QObject* parent = nullptr);
    ~OnboardingGateState() override;

    // The gate is shown: watch app resumes and start loading the record. Once only.
    void start();
    // The gate is gone: the resume watch ends and answers still on their way are dropped.
    void stop();
    bool live() const { return !_stopped; }

    Step step() const;
    bool permissionsReady() const { return _permissionsReady; }
    const std::optional<nlohmann::ordered_json>& onboarding() const { return _onboarding; }
    const std::optional<QString>& error() const { return _error; }
    bool signingOut() const { return _signingOut; }

    // A load with no answer after this long says the server cannot be reached (it goes on).
    static constexpr std::chrono::milliseconds kSlowLoad{6000};
    // A load that got no answer at all is tried again by itself after this long.
    static constexpr std::chrono::milliseconds kRetryAfter{10000};

    // The loading view: the error, or the loading text with a progress bar; "Try again" with an error.
    QString loadingText() const { return _error.value_or(_unreachable ? kUnreachable : kLoadingText); }
    // The last load got no answer from the server, or the running one has none yet after kSlowLoad.
    bool unreachable() const { return _unreachable; }
    bool showsProgress() const { return !_error.has_value(); }
    bool offersTryAgain() const { return _error.has_value() && !_onboarding.has_value(); }

    // The permissions step reported every permission granted.
    void permissionsGranted();
    // The conversation handed back the latest record.
    void onboardingUpdated(nlohmann::ordered_json record);

    QCoro::Task<void> load();
    // The session reached the backend again: a load that failed is tried once more by itself.
    void reloadAfterFailure();
    QCoro::Task<void> signOut();
    QCoro::Task<void> recheckPermissions();
    void appResumed();

signals:
    void changed();

private:
    void _permissionsMissing();
    // A load ended, with an answer from the server or without one.
    void _finishLoad(quint64 run, bool answered);

    Loader _load;
    SignOut _signOut;
    QMetaObject::Connection _resume;
    bool _started = false;
    bool _stopped = false;
    bool _permissionsReady = false;
    std::optional<nlohmann::ordered_json> _onboarding;
    std::optional<QString> _error;
    bool _signingOut = false;
    bool _unreachable = false;
    bool _loading = false;
    quint64 _loadRun = 0;
    std::unique_ptr<Timer> _slowTimer;
    std::unique_ptr<Timer> _retryTimer;
};

}  // namespace tamvo
