// The assistant turns of the product channel: the live session ("openAssistant",
// "closeAssistant"), a typed or recorded turn, a take streamed while the user speaks, and the
// commit that produces the reply. Everything goes over one live socket, kept across turns; the
// progress frames it receives go back to the native side as they come.

#include "native/product_host.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "engine/method_channel.h"
#include "native/auth_channel.h"
#include "native/channel_json.h"
#include "native/native_channels.h"
#include "platform/debug_log.h"

#include <QWebSocket>

#include <utility>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

namespace {

const QString kAssistantArea = QStringLiteral("product");

struct AssistantState {
    std::shared_ptr<AssistantLiveSocket> socket;
    AssistantSocketConnector connect;
};

AssistantState& assistant() {
    static AssistantState live;
    return live;
}

// The turn context every assistant request may carry.
struct TurnContext {
    std::optional<QString> appLabel;
    std::optional<QString> timezone;
    OrderedJson selectedParts = OrderedJson::array();
};

TurnContext turnContext(const EncodableMap& arguments) {
    TurnContext context;
    context.appLabel = product_args::optionalText(arguments, QStringLiteral("appLabel"));
    context.timezone = product_args::optionalText(arguments, QStringLiteral("timezone"));
    for (const EncodableValue& part : product_args::mapList(arguments, QStringLiteral("selectedParts")))
        context.selectedParts.push_back(jsonFromEncodable(part));
    return context;
}

// Bytes under `key`, empty when absent or null.
QByteArray optionalBytes(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = arguments.find(key);
    if (!value || value->isNull()) return {};
    return product_args::requiredBytes(arguments, key);
}

qsizetype textLength(const Json& frame, const char* key) {
    const auto value = frame.find(key);
    return value != frame.end() && value->is_string() ? QString::fromStdString(value->get<std::string>()).size() : 0;
}

// The report to the profile runs beside the turn; it never fails and nobody waits for it.
void startTimezoneSync(const std::optional<QString>& timezone) { ProductHost::syncTimezone(timezone); }

// Sends one progress frame to the native side and logs a failed delivery; the turn never waits.
QCoro::Task<void> deliverProgress(EncodableMap frame) {
    try {
        co_await uiengine::MethodChannel(NativeChannels::messenger(), ProductHost::kAssistantProgressChannel)
            .invokeMethod(QStringLiteral("event"), EncodableValue(std::move(frame)));
    } catch (const std::exception& error) {
        DebugLog::error(kAssistantArea, QStringLiteral("assistant_progress"), error);
    } catch (...) {
        DebugLog::error(kAssistantArea, QStringLiteral("assistant_progress"), QStringLiteral("Unknown error"));
    }
}

// Answers are built outside the coroutines: the compiler mishandles brace-built maps inside one.
EncodableMap okAnswer(bool ok) { return EncodableMap{{QStringLiteral("ok"), ok}}; }
EncodableMap sessionAnswer(const QString& sessionId) { return EncodableMap{{QStringLiteral("sessionId"), sessionId}}; }
EncodableMap liveAnswer(bool live) { return EncodableMap{{QStringLiteral("live"), live}}; }

}  // namespace

struct ProductHost::AssistantTurns {
    static QCoro::Task<EncodableMap> openAssistant(EncodableMap arguments);
    static QCoro::Task<EncodableMap> closeAssistant(EncodableMap arguments);
    static QCoro::Task<EncodableMap> runAssistantUtterance(EncodableMap arguments);
    static QCoro::Task<EncodableMap> runAssistantText(EncodableMap arguments);
    static QCoro::Task<EncodableMap> startAssistantAudio(EncodableMap arguments);
    static QCoro::Task<EncodableMap> appendAssistantAudio(EncodableMap arguments);
    static QCoro::Task<EncodableMap> cancelAssistantAudio(EncodableMap arguments);
    static QCoro::Task<EncodableMap> finishAssistantAudio(EncodableMap arguments);
    static QCoro::Task<EncodableMap> commitAssistant(EncodableMap arguments);

    // A transcript frame as the answer, after its log line.
    static EncodableMap transcriptAnswer(const QString& method, const Json& frame);
};

ProductHost::RequestTable ProductHost::_assistantRequests() {
    return {
        {QStringLiteral("openAssistant"), &AssistantTurns::openAssistant},
        {QStringLiteral("closeAssistant"), &AssistantTurns::closeAssistant},
        {QStringLiteral("runAssistantUtterance"), &AssistantTurns::runAssistantUtterance},
        {QStringLiteral("runAssistantText"), &AssistantTurns::runAssistantText},
        {QStringLiteral("startAssistantAudio"), &AssistantTurns::startAssistantAudio},
        {QStringLiteral("appendAssistantAudio"), &AssistantTurns::appendAssistantAudio},
        {QStringLiteral("cancelAssistantAudio"), &AssistantTurns::cancelAssistantAudio},
        {QStringLiteral("finishAssistantAudio"), &AssistantTurns::finishAssistantAudio},
        {QStringLiteral("commitAssistant"), &AssistantTurns::commitAssistant},
    };
}

// ---- the live socket -----------------------------------------------------------------------

std::shared_ptr<AssistantLiveSocket> ProductHost::liveSocket() { return assistant().socket; }

void ProductHost::setAssistantConnector(AssistantSocketConnector connect) { assistant().connect = std::move(connect); }

void ProductHost::_resetAssistantForTesting() { assistant() = AssistantState{}; }

QCoro::Task<std::shared_ptr<AssistantLiveSocket>> ProductHost::_ensureAssistantLive() {
    const std::shared_ptr<const TamvoClient> client = _requireClient();
    if (const std::shared_ptr<AssistantLiveSocket> held = assistant().socket; held && held->isOpen()) co_return held;
    if (const std::shared_ptr<AssistantLiveSocket> held = assistant().socket; held && held->isOpening()) {
        // The native side asks for the take right after the session, without waiting for it: a
        // request that comes while the session's socket is still opening waits for that open
        // and shares its outcome, instead of replacing the socket and failing the open's request.
        co_await held->opened();
        if (assistant().socket == held && held->isOpen()) co_return held;
        throw TamvoClientException(503, QStringLiteral("Assistant socket closed"));
    }
    if (const std::shared_ptr<AssistantLiveSocket> old = assistant().socket) co_await old->close();

    // Stored before it opens, so a request arriving meanwhile finds it and waits for it. The socket
    // is a QObject whose own signals may end the last request holding it: it is deleted from the
    // event loop, never inside one of its handlers.
    AssistantSocketConnector connect = assistant().connect ? assistant().connect : &AssistantLiveSocket::_defaultConnect;
    const std::shared_ptr<AssistantLiveSocket> socket(
        new AssistantLiveSocket(client->apiBase(), &AuthChannel::sessionToken, &ProductHost::_forwardAssistantProgress,
                                std::move(connect)),
        [](AssistantLiveSocket* held) { held->deleteLater(); });
    assistant().socket = socket;
    co_await socket->open();
    if (assistant().socket != socket) {
        // Replaced while it was connecting: the newer socket is the session, this one goes.
        co_await socket->close();
        throw TamvoClientException(503, QStringLiteral("Assistant socket closed"));
    }
    co_return socket;
}

QCoro::Task<void> ProductHost::_closeAssistantLive() {
    const std::shared_ptr<AssistantLiveSocket> held = std::exchange(assistant().socket, nullptr);
    if (held) co_await held->close();
}

void ProductHost::_forwardAssistantProgress(const Json& frame) {
    const auto found = frame.find("type");
    const QString type =
        found != frame.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
    if (type.isEmpty()) return;
    DebugLog::line(kAssistantArea, QStringLiteral("assistant_ws"), QStringLiteral("type=") + type);
    if (type != QLatin1String("assistant") && type != QLatin1String("run")) return;
    deliverProgress(encodableMapFromJson(frame));
}

// ---- requests ------------------------------------------------------------------------------

EncodableMap ProductHost::AssistantTurns::transcriptAnswer(const QString& method, const Json& frame) {
    DebugLog::line(kAssistantArea, method, QStringLiteral("transcriptChars=%1").arg(textLength(frame, "text")));
    return encodableMapFromJson(frame);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::openAssistant(EncodableMap) {
    const std::shared_ptr<AssistantLiveSocket> socket = co_await _ensureAssistantLive();
    const QString sessionId = socket->sessionId().value_or(QString());
    DebugLog::line(kAssistantArea, QStringLiteral("openAssistant"), QStringLiteral("session=") + sessionId);
    co_return sessionAnswer(sessionId);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::closeAssistant(EncodableMap) {
    co_await _closeAssistantLive();
    DebugLog::line(kAssistantArea, QStringLiteral("closeAssistant"), QStringLiteral("ok"));
    co_return okAnswer(true);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::runAssistantUtterance(EncodableMap arguments) {
    const QByteArray recorded = product_args::requiredBytes(arguments, QStringLiteral("wav"));
    TurnContext context = turnContext(arguments);
    QByteArray wav = _polishSpeech(recorded);
    startTimezoneSync(context.timezone);
    const std::shared_ptr<AssistantLiveSocket> socket = co_await _ensureAssistantLive();
    const Json frame =
        co_await socket->utterance(context.appLabel, std::move(context.selectedParts), context.timezone, std::move(wav));
    co_return transcriptAnswer(QStringLiteral("runAssistantUtterance"), frame);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::runAssistantText(EncodableMap arguments) {
    const QString text = product_args::text(arguments, QStringLiteral("text")).trimmed();
    TurnContext context = turnContext(arguments);
    startTimezoneSync(context.timezone);
    const std::shared_ptr<AssistantLiveSocket> socket = co_await _ensureAssistantLive();
    const Json frame =
        co_await socket->textUtterance(context.appLabel, std::move(context.selectedParts), text, context.timezone);
    co_return transcriptAnswer(QStringLiteral("runAssistantText"), frame);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::startAssistantAudio(EncodableMap) {
    const std::shared_ptr<AssistantLiveSocket> socket = co_await _ensureAssistantLive();
    const bool live = co_await socket->startAudioTake();
    co_return liveAnswer(live);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::appendAssistantAudio(EncodableMap arguments) {
    const QByteArray pcm = optionalBytes(arguments, QStringLiteral("pcm"));
    // Chunks never open a socket: without a live session there is no take to add them to.
    const std::shared_ptr<AssistantLiveSocket> socket = assistant().socket;
    if (!socket || !socket->isOpen()) co_return okAnswer(false);
    socket->appendAudio(pcm);
    co_return okAnswer(true);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::cancelAssistantAudio(EncodableMap) {
    if (const std::shared_ptr<AssistantLiveSocket> socket = assistant().socket) socket->cancelAudioTake();
    co_return okAnswer(true);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::finishAssistantAudio(EncodableMap arguments) {
    // Kept raw: polish runs only when the whole take has to be uploaded after all.
    const QByteArray wav = optionalBytes(arguments, QStringLiteral("wav"));
    TurnContext context = turnContext(arguments);
    startTimezoneSync(context.timezone);
    const std::shared_ptr<AssistantLiveSocket> socket = co_await _ensureAssistantLive();
    // Named: the compiler destroys a lambda temporary inside a co_await expression twice.
    WavProvider polishedTake = [wav] { return _polishSpeech(wav); };
    const Json frame = co_await socket->finishAudioTake(context.appLabel, std::move(polishedTake),
                                                        std::move(context.selectedParts), context.timezone);
    co_return encodableMapFromJson(frame);
}

QCoro::Task<EncodableMap> ProductHost::AssistantTurns::commitAssistant(EncodableMap arguments) {
    const EncodableValue* speech = arguments.find(QStringLiteral("speechEnabled"));
    const bool speechEnabled = !(speech && speech->isBool() && !speech->toBool());
    const QString key = product_args::text(arguments, kIdempotencyKey);
    const std::shared_ptr<AssistantLiveSocket> socket = co_await _ensureAssistantLive();
    const Json done = co_await socket->commit(speechEnabled, key);
    DebugLog::line(kAssistantArea, QStringLiteral("commitAssistant"),
                   QStringLiteral("ok confirmationChars=%1").arg(textLength(done, "confirmation")));
    co_return encodableMapFromJson(done);
}

}  // namespace tamvo
