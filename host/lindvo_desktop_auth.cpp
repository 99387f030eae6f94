#include "lindvo_desktop_auth.h"

#include "clock/sleep_waiter_p.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace tamvo {

namespace {

using json = nlohmann::ordered_json;

// Well beyond any sensible poll interval, far inside what a millisecond count can hold.
constexpr Millis kLongestPollDelay = std::chrono::hours(24);

QString lowerHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

// One manager for the process, owned by the application so it goes before the event loop does.
QNetworkAccessManager& network() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

enum class Verb { get, post, del };

struct Answer {
    // Empty when the answer is not an HTTP response.
    std::optional<int> status;
    QByteArray body;
};

// Aborts a request once its run is cancelled, so that a request in flight never keeps the run's
// task suspended after its owner is gone.
class AbortWhenCancelled {
public:
    AbortWhenCancelled(const SleepCanceller& cancel, QNetworkReply* reply) : _state(cancel.state()) {
        QPointer<QNetworkReply> guard(reply);
        const auto abort = [guard] {
            if (guard && !guard->isFinished()) guard->abort();
        };
        if (_state->cancelled) {
            abort();
            return;
        }
        _id = _state->listen(abort);
    }
    ~AbortWhenCancelled() {
        if (_id) _state->unlisten(_id);
    }
    AbortWhenCancelled(const AbortWhenCancelled&) = delete;
    AbortWhenCancelled& operator=(const AbortWhenCancelled&) = delete;

private:
    std::shared_ptr<SleepCanceller::State> _state;
    std::uint64_t _id = 0;
};

// Sends one request and waits for its whole answer. The time-out runs on the clock layer and
// aborts the request, as does `cancel`; a transport failure throws TransportError.
QCoro::Task<Answer> send(QNetworkRequest request, Verb verb, QByteArray body, Millis timeout,
                         SleepCanceller cancel = {}) {
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    switch (verb) {
    case Verb::get: reply.reset(network().get(request)); break;
    case Verb::post: reply.reset(network().post(request, body)); break;
    case Verb::del: reply.reset(network().deleteResource(request)); break;
    }
    const AbortWhenCancelled abortWhenCancelled(cancel, reply.get());
    auto timedOut = std::make_shared<bool>(false);
    const std::unique_ptr<Timer> watchdog =
        clock().singleShot(timeout, [guard = QPointer<QNetworkReply>(reply.get()), timedOut] {
            if (!guard || guard->isFinished()) return;
            *timedOut = true;
            guard->abort();
        });
    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
    if (*timedOut) throw LindvoDesktopAuth::TransportError(QStringLiteral("The request timed out."));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) co_return Answer{status.toInt(), reply->readAll()};
    if (reply->error() != QNetworkReply::NoError) throw LindvoDesktopAuth::TransportError(reply->errorString());
    co_return Answer{std::nullopt, reply->readAll()};
}

// The message of a refused request: "error" text, else "error"."message", else "message".
std::optional<QString> serverMessage(const QByteArray& body) {
    const json value = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    if (const auto error = value.find("error"); error != value.end()) {
        if (error->is_string()) return QString::fromStdString(error->get<std::string>());
        if (error->is_object()) {
            if (const auto message = error->find("message"); message != error->end() && message->is_string())
                return QString::fromStdString(message->get<std::string>());
        }
    }
    if (const auto message = value.find("message"); message != value.end() && message->is_string())
        return QString::fromStdString(message->get<std::string>());
    return std::nullopt;
}

// Turns an answer that is not a 2xx success into the protocol error.
void requireSuccess(const Answer& answer) {
    if (answer.status && *answer.status >= 200 && *answer.status <= 299) return;
    const int code = answer.status.value_or(0);
    if (const auto message = serverMessage(answer.body)) throw LindvoDesktopAuth::Error(code, *message);
    throw LindvoDesktopAuth::Error(code, QStringLiteral("Sign-in failed (%1).").arg(code));
}

// The request URL, or the error "Invalid API URL." when the joined text is no URL.
QUrl requestUrl(const QString& apiBase, const QString& path) {
    const QString text = apiBase + path;
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) throw LindvoDesktopAuth::Error(1, QStringLiteral("Invalid API URL."));
    return url;
}

QCoro::Task<Answer> post(QString apiBase, QString path, json body) {
    QNetworkRequest request(requestUrl(apiBase, path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const Answer answer = co_await send(request, Verb::post, QByteArray::fromStdString(body.dump()),
                                        LindvoDesktopAuth::kRequestTimeout);
    requireSuccess(answer);
    co_return answer;
}

QCoro::Task<Answer> get(QString apiBase, QString path, SleepCanceller cancel = {}) {
    const QNetworkRequest request(requestUrl(apiBase, path));
    const Answer answer = co_await send(request, Verb::get, {}, LindvoDesktopAuth::kRequestTimeout, std::move(cancel));
    requireSuccess(answer);
    co_return answer;
}

[[noreturn]] void corrupted(const char* what) {
    throw LindvoDesktopAuth::DecodingError(QStringLiteral("The data couldn't be read because %1.").arg(QLatin1String(what)));
}

json parseObject(const QByteArray& body) {
    json value = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (value.is_discarded()) corrupted("it isn't in the correct format");
    if (!value.is_object()) corrupted("it isn't in the correct format");
    return value;
}

const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

QString requiredText(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || value->is_null()) corrupted("it is missing");
    if (!value->is_string()) corrupted("it isn't in the correct format");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> optionalText(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) corrupted("it isn't in the correct format");
    return QString::fromStdString(value->get<std::string>());
}

QString statusOf(const QByteArray& body) { return LindvoDesktopAuth::decodePoll(body).status; }

}  // namespace

LindvoDesktopAuth::Failure::Failure(QString description)
    : _description(std::move(description)), _what(_description.toUtf8()) {}

LindvoDesktopAuth::Error::Error(int code, QString message) : Failure(std::move(message)), _code(code) {}

LindvoDesktopAuth::CancellationError::CancellationError() : Failure(QStringLiteral("The sign-in was cancelled.")) {}

QString LindvoDesktopAuth::makeVerifier() {
    // From the system's secure source (getrandom).
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return lowerHex(QByteArray(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(sizeof words)));
}

QString LindvoDesktopAuth::challenge(const QString& verifier) {
    return lowerHex(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

LindvoDesktopAuth::Begin LindvoDesktopAuth::decodeBegin(const QByteArray& body) {
    const json object = parseObject(body);
    Begin begin;
    begin.state = requiredText(object, "state");
    const QString authorize = requiredText(object, "authorize_url");
    begin.authorizeURL = QUrl(authorize, QUrl::StrictMode);
    if (authorize.isEmpty() || !begin.authorizeURL.isValid())
        throw DecodingError(QStringLiteral("The data couldn't be read because it isn't in the correct format. (authorize_url: %1)")
                                .arg(authorize));
    if (const json* expires = member(object, "expires_in"); expires && !expires->is_null()) {
        if (expires->is_number_integer()) {
            if (expires->is_number_unsigned() && expires->get<uint64_t>() > uint64_t(INT64_MAX))
                corrupted("it isn't in the correct format");
            begin.expiresIn = expires->get<int64_t>();
        } else {
            corrupted("it isn't in the correct format");
        }
    }
    if (const json* interval = member(object, "poll_interval"); interval && !interval->is_null()) {
        if (!interval->is_number()) corrupted("it isn't in the correct format");
        begin.pollInterval = interval->get<double>();
    }
    return begin;
}

LindvoDesktopAuth::Poll LindvoDesktopAuth::decodePoll(const QByteArray& body) {
    return Poll{requiredText(parseObject(body), "status")};
}

LindvoDesktopAuth::Exchange LindvoDesktopAuth::decodeExchange(const QByteArray& body) {
    const json object = parseObject(body);
    Exchange exchange;
    exchange.token = requiredText(object, "token");
    if (const json* user = member(object, "user"); user && !user->is_null()) {
        if (!user->is_object()) corrupted("it isn't in the correct format");
        exchange.user = User{requiredText(*user, "id"), optionalText(*user, "email"), optionalText(*user, "display_name")};
    }
    return exchange;
}

QCoro::Task<LindvoDesktopAuth::Begin> LindvoDesktopAuth::begin(QString apiBase, QString challenge, QString client,
                                                               QString label) {
    json body = json::object();
    body["challenge"] = challenge.toStdString();
    body["client"] = client.toStdString();
    body["label"] = label.toStdString();
    const Answer answer = co_await post(apiBase, QStringLiteral("/desktop-auth/begin"), std::move(body));
    co_return decodeBegin(answer.body);
}

QCoro::Task<void> LindvoDesktopAuth::pollUntilAuthorized(QString apiBase, QString state, double interval,
                                                         SleepCanceller cancel) {
    // The state comes from the backend: encoded, it can only ever be this one query value.
    const QString path = QStringLiteral("/desktop-auth/poll?state=") + QString::fromLatin1(QUrl::toPercentEncoding(state));
    for (;;) {
        if (cancel.isCancelled()) throw CancellationError();
        // A cancelled run aborts its request in flight: the plugin that waits for it may be going.
        Answer answer;
        bool aborted = false;
        try {
            answer = co_await get(apiBase, path, cancel);
        } catch (const TransportError&) {
            if (!cancel.isCancelled()) throw;
            aborted = true;
        }
        if (aborted || cancel.isCancelled()) throw CancellationError();
        const QString status = statusOf(answer.body);
        if (status == QLatin1String("authorized")) co_return;
        if (status == QLatin1String("pending")) {
            if (co_await clock().sleepFor(pollDelay(interval), cancel) == SleepOutcome::Cancelled)
                throw CancellationError();
            continue;
        }
        if (status == QLatin1String("expired")) throw Error(410, QStringLiteral("The sign-in link expired."));
        if (status == QLatin1String("denied")) throw Error(4, QStringLiteral("Authorization was cancelled."));
        throw Error(5, QStringLiteral("Unexpected status ") + status);
    }
}

QCoro::Task<LindvoDesktopAuth::Exchange> LindvoDesktopAuth::exchange(QString apiBase, QString state, QString verifier) {
    json body = json::object();
    body["state"] = state.toStdString();
    body["verifier"] = verifier.toStdString();
    const Answer answer = co_await post(apiBase, QStringLiteral("/desktop-auth/exchange"), std::move(body));
    co_return decodeExchange(answer.body);
}

QCoro::Task<void> LindvoDesktopAuth::revoke(QString apiBase, QString token) {
    const QString text = apiBase + QStringLiteral("/desktop-auth/session");
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) co_return;
    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    try {
        co_await send(request, Verb::del, {}, kRevokeTimeout);
    } catch (const std::exception&) {
        // Sign-out goes on locally whatever the backend says.
    }
}

Millis LindvoDesktopAuth::pollDelay(double interval) {
    const double seconds = std::isnan(interval) ? 1.0 : std::max(interval, 1.0);
    const double limit = std::chrono::duration<double>(kLongestPollDelay).count();
    if (seconds >= limit) return kLongestPollDelay;
    return std::chrono::duration_cast<Millis>(std::chrono::duration<double>(seconds));
}

}  // namespace tamvo
