#include "native/product_host.h"

#include "api/models/account_models.h"
#include "api/models/json_fields.h"
#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "audio/speech_polish.h"
#include "engine/method_channel.h"
#include "native/channel_json.h"
#include "native/native_channels.h"
#include "os/linux/json_user_defaults.h"
#include "os/preferences_store.h"
#include "clock/clock.h"
#include "platform/workspace_signals.h"
#include "platform/debug_log.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::PlatformException;

namespace {

const QString kArea = QStringLiteral("product");

struct HostState {
    std::shared_ptr<const TamvoClient> client;
    std::optional<QString> lastTimezone;
    bool stripSilence = true;
    std::function<void()> openUpdatesHook;
    std::function<void()> openDictateSettingsHook;
};

HostState& state() {
    static HostState host;
    return host;
}

[[noreturn]] void wrongType(const QString& key, const char* expected) {
    throw ChannelTypeError(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)).toStdString());
}

// The argument under `key` unless it is absent or null.
const EncodableValue* present(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = arguments.find(key);
    return value && !value->isNull() ? value : nullptr;
}

int64_t truncatedNumber(const EncodableMap& arguments, const QString& key, int64_t fallback) {
    const EncodableValue* value = present(arguments, key);
    if (!value) return fallback;
    if (value->isInt()) return value->toInt();
    if (!value->isDouble()) wrongType(key, "a number");
    const double number = std::trunc(value->toDouble());
    if (!std::isfinite(number) || std::abs(number) >= static_cast<double>(std::numeric_limits<int64_t>::max()))
        wrongType(key, "a finite number");
    return static_cast<int64_t>(number);
}

int64_t integer(const EncodableMap& arguments, const QString& key, int64_t fallback) {
    const EncodableValue* value = present(arguments, key);
    if (!value) return fallback;
    if (!value->isInt()) wrongType(key, "an integer");
    return value->toInt();
}

std::vector<double> realNumbers(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = present(arguments, key);
    if (!value) return {};
    if (value->kind() == EncodableValue::Kind::Float64List) return value->toFloat64List();
    if (!value->isList()) wrongType(key, "a list of numbers");
    std::vector<double> numbers;
    numbers.reserve(value->toList().size());
    for (const EncodableValue& element : value->toList()) {
        if (!element.isNumber()) wrongType(key, "a list of numbers");
        numbers.push_back(element.toNumber());
    }
    return numbers;
}

// Answers are built outside the coroutines: the compiler mishandles brace-built maps inside one.
EncodableMap okAnswer() { return EncodableMap{{QStringLiteral("ok"), true}}; }
EncodableMap countAnswer(int64_t undone) { return EncodableMap{{QStringLiteral("undoneCount"), undone}}; }

QString replyText(const nlohmann::ordered_json& reply, const char* key) {
    const auto found = reply.find(key);
    return found == reply.end() ? QString() : jsonTextForm(*found);
}

}  // namespace

namespace product_args {

QString text(const EncodableMap& arguments, const QString& key, const QString& fallback) {
    return optionalText(arguments, key).value_or(fallback);
}

std::optional<QString> optionalText(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = present(arguments, key);
    if (!value) return std::nullopt;
    if (!value->isString()) wrongType(key, "a string");
    return value->toString();
}

QString requiredText(const EncodableMap& arguments, const QString& key) {
    std::optional<QString> value = optionalText(arguments, key);
    if (!value) throw ChannelTypeError(QStringLiteral("\"%1\" is missing").arg(key).toStdString());
    return *std::move(value);
}

QByteArray requiredBytes(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = present(arguments, key);
    if (!value) throw ChannelTypeError(QStringLiteral("\"%1\" is missing").arg(key).toStdString());
    if (!value->isBytes()) wrongType(key, "bytes");
    return value->toBytes();
}

EncodableList mapList(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = present(arguments, key);
    if (!value) return {};
    if (!value->isList()) wrongType(key, "a list");
    EncodableList copies;
    copies.reserve(value->toList().size());
    for (const EncodableValue& element : value->toList()) {
        if (!element.isMap()) wrongType(key, "a list of maps");
        copies.emplace_back(stringKeyedCopy(element, QStringLiteral("an element of \"%1\"").arg(key)));
    }
    return copies;
}

}  // namespace product_args

// ---- binding and shared state --------------------------------------------------------------

void ProductHost::bind(std::shared_ptr<const TamvoClient> client) {
    state().client = std::move(client);
    uiengine::MethodChannel(NativeChannels::messenger(), kChannel).setAsyncMethodCallHandler(&ProductHost::_handle);
}

std::shared_ptr<const TamvoClient> ProductHost::client() { return state().client; }

const std::optional<QString>& ProductHost::lastTimezone() { return state().lastTimezone; }

bool ProductHost::stripSilence() { return state().stripSilence; }

void ProductHost::setStripSilence(bool strip) { state().stripSilence = strip; }

void ProductHost::setOpenUpdatesHook(std::function<void()> hook) { state().openUpdatesHook = std::move(hook); }

const std::function<void()>& ProductHost::openUpdatesHook() { return state().openUpdatesHook; }

void ProductHost::setOpenDictateSettingsHook(std::function<void()> hook) {
    state().openDictateSettingsHook = std::move(hook);
}

const std::function<void()>& ProductHost::openDictateSettingsHook() { return state().openDictateSettingsHook; }

void ProductHost::resetForTesting() {
    uiengine::MethodChannel(NativeChannels::messenger(), kChannel).clearMethodCallHandler();
    state() = HostState{};
    _resetAssistantForTesting();
}

std::shared_ptr<const TamvoClient> ProductHost::_requireClient() {
    std::shared_ptr<const TamvoClient> client = state().client;
    if (!client) throw PlatformException(QStringLiteral("no-client"), QStringLiteral("Tamvo is not ready yet."));
    return client;
}

// ---- dispatch ------------------------------------------------------------------------------

const ProductHost::RequestTable& ProductHost::_requests() {
    static const RequestTable table = [] {
        RequestTable requests{
            {QStringLiteral("openUpdates"), &ProductHost::_openUpdates},
            {QStringLiteral("openDictateSettings"), &ProductHost::_openDictateSettings},
            {QStringLiteral("runDictate"), &ProductHost::_runDictate},
            {QStringLiteral("runRewrite"), &ProductHost::_runRewrite},
            {QStringLiteral("runMeetingSession"), &ProductHost::_runMeetingSession},
            {QStringLiteral("followMeeting"), &ProductHost::_followMeeting},
            {QStringLiteral("workspaceAction"), &ProductHost::_workspaceAction},
            {QStringLiteral("undoAssistantTurn"), &ProductHost::_undoAssistantTurn},
        };
        requests.merge(_assistantRequests());
        return requests;
    }();
    return table;
}

QCoro::Task<EncodableValue> ProductHost::_handle(uiengine::MethodCall call) {
    const QString method = call.method;
    DebugLog::line(kArea, method, QStringLiteral("start"));
    std::optional<PlatformException> failure;
    try {
        const RequestTable& requests = _requests();
        const auto found = requests.find(method);
        if (found == requests.end()) throw PlatformException(QStringLiteral("unimplemented"), method);
        EncodableMap arguments = stringKeyedCopy(call.arguments, QStringLiteral("the arguments of ") + method);
        EncodableValue answer(co_await found->second(std::move(arguments)));
        // The desk follows what the assistant did.
        static const QStringList changing{QStringLiteral("commitAssistant"), QStringLiteral("workspaceAction"),
                                          QStringLiteral("undoAssistantTurn")};
        if (changing.contains(method)) emit WorkspaceSignals::instance().workspaceChanged();
        co_return answer;
    } catch (const PlatformException& error) {
        // Raised here or by a channel call on the way: the native side shows its code.
        failure.emplace(error.code, error.message.value_or(QString::fromUtf8(error.what())));
    } catch (const std::exception& error) {
        const EncodableValue* key = call.arguments.isMap() ? call.arguments.toMap().find(kIdempotencyKey) : nullptr;
        const bool keyed = key && key->isString() && !key->toString().isEmpty();
        if (const std::optional<QString> words = _unreachableText(std::current_exception(), keyed)) {
            // The request never got an answer: said in words the user acts on, with a code on
            // which the native side sends it again once the backend answers. The cause is logged.
            DebugLog::error(kArea, method, QString::fromUtf8(error.what()));
            failure.emplace(kUnreachableCode, *words);
        } else {
            failure.emplace(method, QString::fromUtf8(error.what()));
        }
    } catch (...) {
        failure.emplace(method, QStringLiteral("Unknown error"));
    }
    DebugLog::error(kArea, method, *failure);
    throw *failure;
}

std::optional<QString> ProductHost::_unreachableText(const std::exception_ptr& failure, bool keyed) {
    const SendFailure read = sendFailureOf(failure, keyed);
    if (classifySend(read) != SendOutcome::unknown) return std::nullopt;
    switch (read.kind) {
    case SendFailure::Kind::noAnswer: return QStringLiteral("The server did not answer in time.");
    case SendFailure::Kind::status:
        if (read.status == 429 || read.status == 409) {
            // The backend's own words when it gave some.
            try {
                std::rethrow_exception(failure);
            } catch (const TamvoClientException& e) {
                if (e.message() && !e.message()->trimmed().isEmpty()) return *e.message();
            } catch (...) {
            }
            return read.status == 429 ? QStringLiteral("The server is busy.") : QStringLiteral("The server is still working on it.");
        }
        break;
    case SendFailure::Kind::cutConnection:
    case SendFailure::Kind::unusable: break;
    }
    // The live socket reports a connection it could not open or lost as 503; a gateway in front
    // of the backend answers 503 or 504 while the backend is away.
    return QStringLiteral("Cannot reach the server.");
}

// ---- requests ------------------------------------------------------------------------------

QByteArray ProductHost::_polishSpeech(const QByteArray& wav) {
    const bool strip = state().stripSilence;
    std::optional<QByteArray> polished = SpeechPolish::apply(wav, strip);
    if (!polished) throw PlatformException(kTooQuietCode, kTooQuietMessage);
    DebugLog::line(kArea, QStringLiteral("polish"),
                   QStringLiteral("in=%1 out=%2 strip=%3")
                       .arg(wav.size())
                       .arg(polished->size())
                       .arg(strip ? QStringLiteral("true") : QStringLiteral("false")));
    return *std::move(polished);
}

QCoro::Task<EncodableMap> ProductHost::_runDictate(EncodableMap arguments) {
    const std::shared_ptr<const TamvoClient> client = _requireClient();
    DictateOptions options;
    options.wav = _polishSpeech(product_args::requiredBytes(arguments, QStringLiteral("wav")));
    options.appLabel = product_args::optionalText(arguments, QStringLiteral("appLabel"));
    const std::optional<QString> presetId = product_args::optionalText(arguments, QStringLiteral("presetId"));
    for (const EncodableValue& part : product_args::mapList(arguments, QStringLiteral("selectedParts")))
        options.selectedParts.push_back(jsonFromEncodable(part));

    // The moments on the continuous clock in milliseconds, beside the native side's timing line.
    const auto nowMs = [] {
        return QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(clock().monotonic()).count());
    };
    DebugLog::line(kArea, QStringLiteral("dictateUpload"), QStringLiteral("start at=") + nowMs());
    options.idempotencyKey = product_args::optionalText(arguments, kIdempotencyKey);
    nlohmann::ordered_json reply;
    std::optional<QString> unreachable;
    try {
        reply = co_await client->dictate(presetId, options);
    } catch (const std::exception&) {
        const std::exception_ptr failure = std::current_exception();
        if (sendOutcomeOf(failure, options.idempotencyKey.has_value()) != SendOutcome::unknown) throw;
        unreachable = failureReason(failure);
    }
    if (unreachable) {
        DebugLog::line(kArea, QStringLiteral("dictateUpload"), QStringLiteral("unreachable (") + *unreachable + QStringLiteral(")"));
        throw PlatformException(kUnreachableCode, kUnreachableMessage);
    }
    DebugLog::line(kArea, QStringLiteral("dictateUpload"), QStringLiteral("answer at=") + nowMs());
    const auto text = reply.find("text");
    const qsizetype chars = text != reply.end() && text->is_string() ? QString::fromStdString(text->get<std::string>()).size() : 0;
    DebugLog::line(kArea, QStringLiteral("runDictate"), QStringLiteral("ok text=%1c").arg(chars));
    co_return encodableMapFromJson(reply);
}

QCoro::Task<EncodableMap> ProductHost::_runRewrite(EncodableMap arguments) {
    const std::shared_ptr<const TamvoClient> client = _requireClient();
    const QString text = product_args::text(arguments, QStringLiteral("text"));
    const QString action = product_args::text(arguments, QStringLiteral("action"), QStringLiteral("refine"));
    const std::optional<QString> instruction = product_args::optionalText(arguments, QStringLiteral("instruction"));

    const nlohmann::ordered_json reply = co_await client->rewrite(action, instruction, text);
    DebugLog::line(kArea, QStringLiteral("runRewrite"), QStringLiteral("ok action=") + action);
    co_return encodableMapFromJson(reply);
}

QCoro::Task<EncodableMap> ProductHost::_runMeetingSession(EncodableMap arguments) {
    const std::shared_ptr<const TamvoClient> client = _requireClient();
    MeetingSessionUpload upload;
    upload.audioPath = product_args::requiredText(arguments, QStringLiteral("audioPath"));
    upload.systemAudioPath = product_args::optionalText(arguments, QStringLiteral("systemAudioPath"));
    upload.meetingType = product_args::text(arguments, QStringLiteral("meetingType"), QStringLiteral("general"));
    upload.summaryLanguage =
        product_args::text(arguments, QStringLiteral("summaryLanguage"), QStringLiteral("same_as_meeting"));
    upload.summaryInstructions = product_args::text(arguments, QStringLiteral("summaryInstructions"));
    upload.spokenLanguageHint = product_args::text(arguments, QStringLiteral("spokenLanguageHint"));
    upload.durationSeconds = truncatedNumber(arguments, QStringLiteral("durationSeconds"), 0);
    upload.bookmarks = realNumbers(arguments, QStringLiteral("bookmarks"));
    upload.idempotencyKey = product_args::optionalText(arguments, kIdempotencyKey);

    const nlohmann::ordered_json reply = co_await client->createMeetingSession(upload);
    DebugLog::line(kArea, QStringLiteral("runMeetingSession"),
                   QStringLiteral("ok session=%1 status=%2").arg(replyText(reply, "id"), replyText(reply, "status")));
    emit WorkspaceSignals::instance().meetingSaved(replyText(reply, "id"));
    co_return encodableMapFromJson(reply);
}

QCoro::Task<EncodableMap> ProductHost::_followMeeting(EncodableMap arguments) {
    const std::shared_ptr<const TamvoClient> client = _requireClient();
    const QString id = product_args::requiredText(arguments, QStringLiteral("id"));
    const QString path = QStringLiteral("/meeting/sessions/") + TamvoClient::pathSegment(id);
    // The server is working on it as long as it answers so; only its silence counts against it.
    std::chrono::nanoseconds lastAnswer = clock().monotonic();
    while (true) {
        std::exception_ptr failure;
        nlohmann::ordered_json meeting;
        try {
            const ApiAnswer answer = co_await client->get(path);
            meeting = answer.value;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (sendOutcomeOf(failure, false) != SendOutcome::unknown ||
                clock().monotonic() - lastAnswer >= kMeetingFollowSilence)
                std::rethrow_exception(failure);
        } else {
            lastAnswer = clock().monotonic();
            const QString status = replyText(meeting, "status").trimmed().toLower();
            if (status != QLatin1String("processing")) {
                DebugLog::line(kArea, QStringLiteral("followMeeting"), QStringLiteral("session=%1 status=%2").arg(id, status));
                emit WorkspaceSignals::instance().meetingSaved(id);
                if (status == QLatin1String("failed")) throw TamvoClientException(502, QStringLiteral("Meeting processing failed"));
                co_return encodableMapFromJson(meeting);
            }
        }
        co_await clock().sleepFor(kMeetingFollowInterval);
    }
}

QCoro::Task<EncodableMap> ProductHost::_undoAssistantTurn(EncodableMap arguments) {
    const std::shared_ptr<const TamvoClient> client = _requireClient();
    const QString runId = product_args::text(arguments, QStringLiteral("runId"));
    const int64_t turnIndex = integer(arguments, QStringLiteral("turnIndex"), 0);
    const int64_t undone = co_await client->undoAssistantTurn(runId, turnIndex);
    co_return countAnswer(undone);
}

QCoro::Task<EncodableMap> ProductHost::_openUpdates(EncodableMap) {
    // Copied first: the hook may clear itself while it runs.
    if (const std::function<void()> hook = state().openUpdatesHook) hook();
    DebugLog::line(kArea, QStringLiteral("openUpdates"), QStringLiteral("ok"));
    co_return okAnswer();
}

QCoro::Task<EncodableMap> ProductHost::_openDictateSettings(EncodableMap) {
    // Copied first: the hook may clear itself while it runs.
    if (const std::function<void()> hook = state().openDictateSettingsHook) hook();
    DebugLog::line(kArea, QStringLiteral("openDictateSettings"), QStringLiteral("ok"));
    co_return okAnswer();
}

QCoro::Task<void> ProductHost::syncTimezone(std::optional<QString> timezone) {
    if (!timezone) co_return;
    const QString zone = timezone->trimmed();
    if (zone.isEmpty() || zone == state().lastTimezone) co_return;
    // Recorded before the report, so a failed report is not repeated for the same zone.
    state().lastTimezone = zone;
    try {
        const std::unique_ptr<os::PreferencesStore> preferences = os::JsonUserDefaults::openPreferences();
        if (preferences->boolValue(kTimezoneManualKey).value_or(false)) co_return;
        const std::shared_ptr<const TamvoClient> client = state().client;
        if (!client) co_return;
        nlohmann::ordered_json changes = nlohmann::ordered_json::object();
        changes["timezone"] = zone.toStdString();
        co_await client->updateMe(changes);
        DebugLog::line(kArea, QStringLiteral("syncTimezone"), QStringLiteral("profile=") + zone);
    } catch (...) {
        // A background report: the next new zone tries again.
    }
}

}  // namespace tamvo
