#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tamvo::backend {

struct Request;

// One multipart/form-data body, split into its fields and files.
class Multipart {
public:
    struct Part {
        QString name;
        std::optional<QString> filename;
        QByteArray contentType;
        QByteArray data;
    };

    // Throws HttpError(400) when the request is not well-formed multipart/form-data.
    static Multipart parse(const Request& request);

    const Part* find(const QString& name) const;
    // A text field (never a file part); none when absent.
    std::optional<QString> field(const QString& name) const;
    const QList<Part>& parts() const { return _parts; }

private:
    QList<Part> _parts;
};

}  // namespace tamvo::backend
