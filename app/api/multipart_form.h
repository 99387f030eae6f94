#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QHttpMultiPart;

namespace tamvo {

// The parts of one multipart/form-data upload: text fields first, then files, each in the order
// added.
class MultipartForm {
public:
    void addField(const QString& name, const QString& value);
    // Leaves the field out for none and for the empty text.
    void addFieldIfNotEmpty(const QString& name, const std::optional<QString>& value);
    // In-memory WAV audio as the "speech" part.
    void addSpeech(const QByteArray& wav);
    // A file on disk, named by the last segment of its path; read when the request is sent.
    void addFile(const QString& fieldName, const QString& path);

    // Fails with ApiArgumentError when a file part cannot be opened.
    std::unique_ptr<QHttpMultiPart> build() const;

private:
    struct Field {
        QString name;
        QString value;
    };
    struct FilePart {
        QString fieldName;
        QString fileName;
        QByteArray bytes;
        QString path;  // empty for in-memory parts
    };
    std::vector<Field> _fields;
    std::vector<FilePart> _files;
};

}  // namespace tamvo
