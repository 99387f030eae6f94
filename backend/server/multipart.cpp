#include "server/multipart.h"

#include "server/http.h"

#include <QRegularExpression>

namespace tamvo::backend {
namespace {

QByteArray boundaryOf(const QByteArray& contentType) {
    static const QRegularExpression re(QStringLiteral(R"re(boundary=(?:"([^"]+)"|([^;\s]+)))re"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(contentType));
    if (!m.hasMatch()) return {};
    return (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toLatin1();
}

QString dispositionValue(const QByteArray& header, const char* key) {
    const QRegularExpression re(QStringLiteral(R"re((?:^|;)\s*%1="([^"]*)")re").arg(QLatin1String(key)),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(header));
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

Multipart Multipart::parse(const Request& request) {
    const QByteArray contentType = request.header("Content-Type");
    if (!contentType.toLower().startsWith("multipart/form-data")) {
        throw HttpError(400, QStringLiteral("Expected a multipart/form-data body"));
    }
    const QByteArray boundary = boundaryOf(contentType);
    if (boundary.isEmpty()) throw HttpError(400, QStringLiteral("The multipart body has no boundary"));
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = request.body;

    Multipart result;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0) throw HttpError(400, QStringLiteral("The multipart body has no parts"));
    while (true) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") break;
        if (body.mid(pos, 2) != "\r\n") throw HttpError(400, QStringLiteral("Malformed multipart body"));
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0) throw HttpError(400, QStringLiteral("Malformed multipart part headers"));
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0) throw HttpError(400, QStringLiteral("The multipart body is not terminated"));
        Part part;
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0) continue;
            const QByteArray key = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = dispositionValue(value, "name");
                if (value.contains("filename=")) part.filename = dispositionValue(value, "filename");
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        if (part.name.isEmpty()) throw HttpError(400, QStringLiteral("A multipart part has no name"));
        part.data = body.mid(headerEnd + 4, next - (headerEnd + 4));
        result._parts.append(std::move(part));
        pos = next + 2;
    }
    return result;
}

const Multipart::Part* Multipart::find(const QString& name) const {
    for (const Part& part : _parts) {
        if (part.name == name) return &part;
    }
    return nullptr;
}

std::optional<QString> Multipart::field(const QString& name) const {
    const Part* part = find(name);
    if (!part || part->filename) return std::nullopt;
    return QString::fromUtf8(part->data);
}

}  // namespace tamvo::backend
