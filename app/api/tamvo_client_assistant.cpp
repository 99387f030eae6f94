// One assistant turn over HTTP, answered with one JSON object or streamed as NDJSON.

#include "api/answer_limits.h"
#include "api/assistant_ndjson_parser.h"
#include "api/http_exchange_p.h"
#include "api/result_shapes.h"
#include "api/tamvo_client.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace tamvo {

namespace {

bool isSingleJson(const QByteArray& contentType) {
    const QByteArray type = contentType.toLower();
    return type.contains("json") && !type.contains("ndjson");
}

// The reply and the failure of a stream; later frames of a kind replace earlier ones.
struct StreamOutcome {
    std::optional<nlohmann::ordered_json> reply;
    std::optional<QString> failure;

    void take(std::vector<nlohmann::ordered_json> frames) {
        for (nlohmann::ordered_json& frame : frames) {
            const auto type = frame.find("type");
            if (type == frame.end() || !type->is_string()) continue;
            if (*type == "done") {
                reply = std::move(frame);
            } else if (*type == "error") {
                const auto message = frame.find("message");
                failure = message != frame.end() && message->is_string()
                              ? QString::fromStdString(message->get<std::string>())
                              : QStringLiteral("Assistant request failed");
            }
        }
    }
};

}  // namespace

QCoro::Task<nlohmann::ordered_json> TamvoClient::assistant(const std::optional<QString>& sessionId,
                                                   const std::optional<QString>& text,
                                                   const std::optional<QByteArray>& wav) const {
    const QString url = sessionId && !sessionId->isEmpty()
                            ? _root() + QStringLiteral("/assistant/sessions/") + pathSegment(*sessionId) +
                                  QStringLiteral("/continue")
                            : _root() + QStringLiteral("/assistant/sessions");
    return _assistant(url, _tokenProvider, text, wav);
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::_assistant(QString url, TokenProvider tokens, std::optional<QString> text,
                                                    std::optional<QByteArray> wav) {
    const QString token = co_await _requireToken(std::move(tokens));
    // The form carries the request id too, so the backend can match the turn to its logs.
    const QString requestId = _requestId();
    HeaderList headers;
    headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + token.toUtf8()));
    headers.append(std::pair<QByteArray, QByteArray>("X-Request-ID", requestId.toLatin1()));
    MultipartForm form;
    form.addField(QStringLiteral("requestId"), requestId);
    if (text) form.addFieldIfNotEmpty(QStringLiteral("text"), text->trimmed());
    if (wav && !wav->isEmpty()) form.addSpeech(*wav);

    const auto nam = std::make_unique<QNetworkAccessManager>();
    const std::unique_ptr<QHttpMultiPart> multi = form.build();
    const std::unique_ptr<QNetworkReply> reply(nam->post(client_detail::makeRequest(url, headers), multi.get()));
    // A streamed turn may run long; it fails only when nothing moves for the upload limit.
    const client_detail::ReplyDeadline deadline(reply.get(), kUploadIdleTimeout,
                                                client_detail::ReplyDeadline::Kind::Idle);
    client_detail::AnswerCap cap(reply.get(), answer_limits::kUploadBytes);

    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await client_detail::ReplyNews(reply.get());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool success = status.isValid() && status.toLongLong() >= 200 && status.toLongLong() <= 299;
    // Failures and single JSON answers are read whole and decoded like every other answer.
    if (!success || isSingleJson(reply->rawHeader("Content-Type")))
        co_return mapResult(co_await client_detail::finish(reply.get(), deadline, cap));

    const int64_t streamStatus = status.toLongLong();
    Utf8ChunkDecoder utf8;
    AssistantNdjsonParser parser;
    StreamOutcome outcome;
    try {
        while (true) {
            cap.check();
            const QByteArray chunk = reply->readAll();
            if (!chunk.isEmpty()) {
                cap.consumed(chunk.size());
                parser.append(utf8.decode(chunk));
                outcome.take(parser.take());
                continue;
            }
            if (reply->isFinished()) break;
            co_await client_detail::ReplyNews(reply.get());
        }
        deadline.check();
        cap.check();
        if (reply->error() != QNetworkReply::NoError) throw ApiTransportError(reply->error(), reply->errorString());
        utf8.finish();
        outcome.take(parser.flush());
    } catch (...) {
        // Stop the transfer before the error goes on.
        reply->abort();
        throw;
    }
    if (outcome.failure) throw TamvoClientException(streamStatus, outcome.failure);
    if (outcome.reply) co_return std::move(*outcome.reply);
    throw TamvoClientException(streamStatus, QStringLiteral("Assistant stream ended without a reply"));
}

}  // namespace tamvo
