#include "api/multipart_form.h"

#include "api/tamvo_client_exception.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>

namespace tamvo {

namespace {

// Names and file names go inside a quoted header parameter; a quote or line break there would
// end it early, so they are escaped as browsers do.
QByteArray headerParameter(const QString& value) {
    QByteArray out = value.toUtf8();
    out.replace("\r\n", "%0D%0A").replace('\r', "%0D").replace('\n', "%0A").replace('"', "%22");
    return out;
}

bool isAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) return false;
    }
    return true;
}

}  // namespace

void MultipartForm::addField(const QString& name, const QString& value) { _fields.push_back({name, value}); }

void MultipartForm::addFieldIfNotEmpty(const QString& name, const std::optional<QString>& value) {
    if (value && !value->isEmpty()) addField(name, *value);
}

void MultipartForm::addSpeech(const QByteArray& wav) {
    _files.push_back({QStringLiteral("speech"), QStringLiteral("speech.wav"), wav, {}});
}

void MultipartForm::addFile(const QString& fieldName, const QString& path) {
    _files.push_back({fieldName, QFileInfo(path).fileName(), {}, path});
}

std::unique_ptr<QHttpMultiPart> MultipartForm::build() const {
    auto multi = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const Field& field : _fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + headerParameter(field.name) + '"');
        if (!isAscii(field.value)) part.setRawHeader("Content-Type", "text/plain; charset=utf-8");
        part.setBody(field.value.toUtf8());
        multi->append(part);
    }
    for (const FilePart& file : _files) {
        QHttpPart part;
        part.setRawHeader("Content-Type", "application/octet-stream");
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + headerParameter(file.fieldName) +
                                                     "\"; filename=\"" + headerParameter(file.fileName) + '"');
        if (file.path.isEmpty()) {
            part.setBody(file.bytes);
        } else {
            auto* device = new QFile(file.path, multi.get());  // owned by the multipart
            if (!device->open(QIODevice::ReadOnly))
                throw ApiArgumentError(QStringLiteral("Cannot read the file %1").arg(file.fileName));
            part.setBodyDevice(device);
        }
        multi->append(part);
    }
    return multi;
}

}  // namespace tamvo
