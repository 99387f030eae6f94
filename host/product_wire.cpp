#include "product_wire.h"

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodResponse;

// ---- ProductBridgeError ----

ProductBridgeError::ProductBridgeError(Kind kind, QString message, QString code)
    : _kind(kind), _message(std::move(message)), _code(std::move(code)) {
    _what = localizedDescription().toUtf8();
}

ProductBridgeError ProductBridgeError::failed(QString message, QString code) {
    return ProductBridgeError(Kind::Failed, std::move(message), std::move(code));
}

ProductBridgeError ProductBridgeError::engineNotReady() { return ProductBridgeError(Kind::EngineNotReady, {}); }

SendFailure ProductBridgeError::sendFailure() const {
    // The UI layer read the backend's answer with classifySend already and says "unreachable" for
    // an unknown outcome; a layer not ready took nothing.
    return unreachable() ? SendFailure{SendFailure::Kind::noAnswer, 0, true} : SendFailure{SendFailure::Kind::unusable, 0, true};
}

QString ProductBridgeError::localizedDescription() const {
    if (_kind == Kind::Failed) return _message;
    return QStringLiteral("Tamvo's window is not ready yet. Open Desk and wait a second.");
}

bool ProductBridgeError::operator==(const ProductBridgeError& other) const {
    return _kind == other._kind && _message == other._message;
}

namespace productwire {

namespace {

void putIfNonEmpty(EncodableMap& map, const QString& key, const std::optional<QString>& value) {
    if (value && !value->isEmpty()) map.set(key, *value);
}

void putParts(EncodableMap& map, const QList<SessionSelectionPart>& parts) {
    if (parts.isEmpty()) return;
    EncodableList list;
    list.reserve(static_cast<size_t>(parts.size()));
    for (const SessionSelectionPart& part : parts) {
        list.emplace_back(EncodableMap{
            {QStringLiteral("text"), part.text},
            {QStringLiteral("index"), part.index},
            {QStringLiteral("elapsedMs"), part.elapsedMs},
        });
    }
    map.set(QStringLiteral("selectedParts"), std::move(list));
}

}  // namespace

const QString& channelName() {
    static const QString name = QStringLiteral("com.tamvo.desktop/product");
    return name;
}

EncodableMap emptyArguments() { return {}; }

EncodableMap runDictateArguments(const QByteArray& wav, const std::optional<QString>& appLabel,
                                 const std::optional<QString>& presetId, const QList<SessionSelectionPart>& parts,
                                 const QString& idempotencyKey) {
    EncodableMap map{{QStringLiteral("wav"), wav}};
    putIfNonEmpty(map, QStringLiteral("appLabel"), appLabel);
    putIfNonEmpty(map, QStringLiteral("presetId"), presetId);
    putParts(map, parts);
    putIfNonEmpty(map, QStringLiteral("idempotencyKey"), idempotencyKey);
    return map;
}

EncodableMap runRewriteArguments(const QString& text, const QString& action, const std::optional<QString>& instruction) {
    EncodableMap map{{QStringLiteral("text"), text}, {QStringLiteral("action"), action}};
    putIfNonEmpty(map, QStringLiteral("instruction"), instruction);
    return map;
}

EncodableMap runAssistantTextArguments(const QString& text, const std::optional<QString>& appLabel,
                                       const std::optional<QString>& timezone, const QList<SessionSelectionPart>& parts) {
    EncodableMap map{{QStringLiteral("text"), text}};
    putIfNonEmpty(map, QStringLiteral("appLabel"), appLabel);
    putIfNonEmpty(map, QStringLiteral("timezone"), timezone);
    putParts(map, parts);
    return map;
}

EncodableMap appendAssistantAudioArguments(const QByteArray& pcm) { return EncodableMap{{QStringLiteral("pcm"), pcm}}; }

EncodableMap finishAssistantAudioArguments(const QByteArray& wav, const std::optional<QString>& appLabel,
                                           const std::optional<QString>& timezone,
                                           const QList<SessionSelectionPart>& parts) {
    EncodableMap map{{QStringLiteral("wav"), wav}};
    putIfNonEmpty(map, QStringLiteral("appLabel"), appLabel);
    putIfNonEmpty(map, QStringLiteral("timezone"), timezone);
    putParts(map, parts);
    return map;
}

EncodableMap commitAssistantArguments(bool speechEnabled, const QString& idempotencyKey) {
    EncodableMap map{{QStringLiteral("speechEnabled"), speechEnabled}};
    putIfNonEmpty(map, QStringLiteral("idempotencyKey"), idempotencyKey);
    return map;
}

EncodableMap runMeetingSessionArguments(const QString& audioPath, const std::optional<QString>& systemAudioPath,
                                        const QString& meetingType, const QString& summaryLanguage,
                                        const QString& summaryInstructions, const QString& spokenLanguageHint,
                                        int64_t durationSeconds, const QList<double>& bookmarks,
                                        const QString& idempotencyKey) {
    EncodableMap map{
        {QStringLiteral("audioPath"), audioPath},
        {QStringLiteral("meetingType"), meetingType},
        {QStringLiteral("summaryLanguage"), summaryLanguage},
        {QStringLiteral("durationSeconds"), durationSeconds},
    };
    putIfNonEmpty(map, QStringLiteral("summaryInstructions"), summaryInstructions);
    putIfNonEmpty(map, QStringLiteral("spokenLanguageHint"), spokenLanguageHint);
    putIfNonEmpty(map, QStringLiteral("systemAudioPath"), systemAudioPath);
    putIfNonEmpty(map, QStringLiteral("idempotencyKey"), idempotencyKey);
    if (!bookmarks.isEmpty()) {
        // A list of Double values, not the typed float list: the UI layer reads a plain list.
        EncodableList list;
        list.reserve(static_cast<size_t>(bookmarks.size()));
        for (double b : bookmarks) list.emplace_back(b);
        map.set(QStringLiteral("bookmarks"), std::move(list));
    }
    return map;
}

EncodableMap workspaceActionArguments(const QString& kind, const QString& id, const QString& op,
                                      const std::optional<EncodableMap>& body) {
    EncodableMap map{{QStringLiteral("kind"), kind}, {QStringLiteral("id"), id}, {QStringLiteral("op"), op}};
    if (body && !body->isEmpty()) map.set(QStringLiteral("body"), *body);
    return map;
}

EncodableMap undoAssistantTurnArguments(const QString& runId, int64_t turnIndex) {
    return EncodableMap{{QStringLiteral("runId"), runId}, {QStringLiteral("turnIndex"), turnIndex}};
}

EncodableMap decodeAnswer(const MethodResponse& response) {
    switch (response.kind) {
    case MethodResponse::Kind::Error:
        throw ProductBridgeError::failed(response.hasErrorMessage ? response.errorMessage : response.errorCode,
                                         response.errorCode);
    case MethodResponse::Kind::NotImplemented:
        break;
    case MethodResponse::Kind::Success:
        if (response.result.isNull()) throw ProductBridgeError::failed(QStringLiteral("Empty product result"));
        if (response.result.isMap() && response.result.toMap().hasOnlyStringKeys()) return response.result.toMap();
        break;
    }
    throw ProductBridgeError::failed(QStringLiteral("Unexpected product result"));
}

QString readString(const EncodableMap& answer, const QString& key) { return answer.getString(key); }

bool readBool(const EncodableMap& answer, const QString& key) { return answer.getBool(key); }

int64_t readInt(const EncodableMap& answer, const QString& key) { return answer.getInt(key); }

std::optional<EncodableMap> readMap(const EncodableMap& answer, const QString& key) {
    const EncodableValue* value = answer.find(key);
    if (!value || !value->isMap() || !value->toMap().hasOnlyStringKeys()) return std::nullopt;
    return value->toMap();
}

bool isTruthy(const EncodableValue* value) {
    if (!value) return false;
    switch (value->kind()) {
    case EncodableValue::Kind::Bool:
        return value->toBool();
    case EncodableValue::Kind::Int:
        return value->toInt() != 0;
    case EncodableValue::Kind::Double:
        return value->toDouble() != 0.0;
    case EncodableValue::Kind::String: {
        const QString lower = value->toString().toLower();
        return lower == QLatin1String("true") || lower == QLatin1String("1") || lower == QLatin1String("yes");
    }
    default:
        return false;
    }
}

CommitAssistantReply CommitAssistantReply::fromAnswer(const EncodableMap& answer) {
    CommitAssistantReply reply;
    reply.runId = readString(answer, QStringLiteral("runId"));
    reply.pasteText = readString(answer, QStringLiteral("pasteText"));
    reply.dismiss = isTruthy(answer.find(QStringLiteral("dismiss")));
    reply.confirmation = readString(answer, QStringLiteral("confirmation"));
    reply.ui = readMap(answer, QStringLiteral("ui"));
    if (const auto undo = readMap(answer, QStringLiteral("undo"))) {
        reply.undo = Undo{readString(*undo, QStringLiteral("runId")), readInt(*undo, QStringLiteral("turnIndex")),
                          readInt(*undo, QStringLiteral("actionCount"))};
    }
    reply.speechAudioBase64 = readString(answer, QStringLiteral("speechAudioBase64"));
    reply.speechMime = readString(answer, QStringLiteral("speechMime"));
    return reply;
}

WorkspaceActionReply WorkspaceActionReply::fromAnswer(const QString& op, const EncodableMap& answer) {
    WorkspaceActionReply reply;
    if (op == QLatin1String("open")) return reply;
    reply.deleted = isTruthy(answer.find(QStringLiteral("deleted")));
    if (!reply.deleted) reply.card = answer;
    return reply;
}

}  // namespace productwire
}  // namespace tamvo
