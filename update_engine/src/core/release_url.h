#pragma once

#include <QString>
#include <QUrl>

namespace tamvo::update {

// A URI reference from a signed document. It is held in its fully encoded text, which is what the
// signed bytes contain: a normalised URL (lower-case scheme and host, upper-case percent escapes)
// keeps its exact spelling, so the publisher's and the client's bytes agree.
class ReleaseUrl {
public:
    ReleaseUrl() = default;
    // Throws FormatException for a malformed reference. "" is the empty reference.
    static ReleaseUrl parse(const QString& text);

    const QString& text() const { return _text; }
    QUrl url() const;
    QString scheme() const;
    bool isEmpty() const { return _text.isEmpty(); }
    // RFC 3986 absolute URI: a scheme and no fragment.
    bool isAbsolute() const;

    bool operator==(const ReleaseUrl& other) const { return _text == other._text; }

private:
    QString _text;
};

}  // namespace tamvo::update
