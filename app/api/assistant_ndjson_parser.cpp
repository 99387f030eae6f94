#include "api/assistant_ndjson_parser.h"

#include "api/tamvo_client_exception.h"
#include "json/json_depth.h"

#include <QStringDecoder>

namespace tamvo {

std::vector<nlohmann::ordered_json> AssistantNdjsonParser::_take(bool final) {
    std::vector<nlohmann::ordered_json> frames;
    if (_buffer.isEmpty()) return frames;
    QStringList pieces = _buffer.split(QLatin1Char('\n'));
    _buffer.clear();
    if (!final) _buffer = pieces.takeLast();
    for (const QString& piece : pieces) {
        // Trimming also drops the carriage return of a CR LF line end.
        const QString line = piece.trimmed();
        if (line.isEmpty()) continue;
        const std::string bytes = line.toStdString();
        if (!::tamvo::json::nestingWithin(bytes)) throw ApiDecodingError(QStringLiteral("A streamed line nests too deeply"));
        nlohmann::ordered_json value = nlohmann::ordered_json::parse(bytes, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) throw ApiDecodingError(QStringLiteral("A streamed line is not valid JSON"));
        if (value.is_object()) frames.push_back(std::move(value));
    }
    return frames;
}

namespace {

// The number of bytes at the end of `bytes` that begin a character still missing its
// continuation bytes. Anything malformed is left to the decoder to reject.
qsizetype incompleteTail(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        qsizetype length = 1;
        if ((byte & 0xE0) == 0xC0) length = 2;
        else if ((byte & 0xF0) == 0xE0) length = 3;
        else if ((byte & 0xF8) == 0xF0) length = 4;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

QString Utf8ChunkDecoder::decode(const QByteArray& chunk) {
    _pending.append(chunk);
    const qsizetype keep = incompleteTail(_pending);
    // A byte order mark stays a character wherever a chunk boundary falls.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(_pending).first(_pending.size() - keep));
    if (decoder.hasError()) throw ApiDecodingError(QStringLiteral("The assistant stream is not valid UTF-8"));
    _pending = _pending.right(keep);
    return text;
}

void Utf8ChunkDecoder::finish() const {
    if (!_pending.isEmpty()) throw ApiDecodingError(QStringLiteral("The assistant stream is not valid UTF-8"));
}

}  // namespace tamvo
