#include "core/release_url.h"

#include "core/update_errors.h"

namespace tamvo::update {

ReleaseUrl ReleaseUrl::parse(const QString& text) {
    ReleaseUrl result;
    if (text.isEmpty()) return result;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        throw FormatException(QStringLiteral("Invalid URL \"%1\": %2").arg(text, url.errorString()));
    }
    result._text = url.toString(QUrl::FullyEncoded);
    return result;
}

QUrl ReleaseUrl::url() const { return QUrl(_text, QUrl::StrictMode); }

QString ReleaseUrl::scheme() const { return url().scheme(); }

bool ReleaseUrl::isAbsolute() const {
    const QUrl u = url();
    return !_text.isEmpty() && !u.scheme().isEmpty() && !u.hasFragment();
}

}  // namespace tamvo::update
