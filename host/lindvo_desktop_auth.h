#pragma once

#include "clock/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <optional>

namespace tamvo {

// The browser sign-in protocol with the backend: a secret verifier whose hash goes out first, an
// authorize page for the user, polling until the user approved, then the verifier traded for the
// device session token. Stateless; every call takes the API base.
class LindvoDesktopAuth {
public:
    LindvoDesktopAuth() = delete;

    static inline const QString kErrorDomain = QStringLiteral("tamvo.auth");

    // Every failure of the sign-in calls; `description()` is what the user is shown.
    class Failure : public std::exception {
    public:
        explicit Failure(QString description);
        const QString& description() const { return _description; }
        const char* what() const noexcept override { return _what.constData(); }

    private:
        QString _description;
        QByteArray _what;
    };

    // A failure raised by the protocol itself: domain "tamvo.auth", a code and its message.
    class Error : public Failure {
    public:
        Error(int code, QString message);
        int code() const { return _code; }
        QString domain() const { return kErrorDomain; }

    private:
        int _code;
    };

    // The request did not get an answer (no connection, time-out, refused, ...).
    class TransportError : public Failure {
    public:
        using Failure::Failure;
    };

    // A success answer whose body is not the expected record.
    class DecodingError : public Failure {
    public:
        using Failure::Failure;
    };

    // The polling task was cancelled; callers end silently on it.
    class CancellationError : public Failure {
    public:
        CancellationError();
    };

    struct User {
        QString id;
        std::optional<QString> email;
        std::optional<QString> displayName;
    };

    struct Begin {
        QString state;
        QUrl authorizeURL;
        int64_t expiresIn = 600;
        double pollInterval = 2.0;
    };

    struct Poll {
        QString status;
    };

    struct Exchange {
        QString token;
        std::optional<User> user;
    };

    static constexpr Millis kRequestTimeout{15'000};
    static constexpr Millis kRevokeTimeout{60'000};

    // 32 secure random bytes as 64 lower-case hex digits.
    static QString makeVerifier();
    // Lower-case hex SHA-256 of the verifier's text (not of the random bytes).
    static QString challenge(const QString& verifier);

    // Record decoders, exposed for tests; throw DecodingError.
    static Begin decodeBegin(const QByteArray& body);
    static Poll decodePoll(const QByteArray& body);
    static Exchange decodeExchange(const QByteArray& body);

    static QCoro::Task<Begin> begin(QString apiBase, QString challenge, QString client, QString label);
    // Returns once the backend reports the handshake authorised. `cancel` is checked before each
    // poll and ends a sleep between polls early.
    static QCoro::Task<void> pollUntilAuthorized(QString apiBase, QString state, double interval,
                                                  SleepCanceller cancel = {});
    static QCoro::Task<Exchange> exchange(QString apiBase, QString state, QString verifier);
    // Best effort; never fails.
    static QCoro::Task<void> revoke(QString apiBase, QString token);

    // The pause after a "pending" poll: max(interval, 1 s), bounded above so any interval the
    // backend sends stays a sane wait.
    static Millis pollDelay(double interval);
};

}  // namespace tamvo
