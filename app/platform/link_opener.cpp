#include "platform/link_opener.h"

#include "os/linux/url_opener.h"

namespace tamvo {

namespace {

// Screens open links that come from the backend and from notes; other schemes (file, custom
// handlers) could start local programs, so only the web and mail are handed to the desktop.
bool isOpenable(const QUrl& uri) {
    if (!uri.isValid()) return false;
    const QString scheme = uri.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !uri.host().isEmpty();
    return scheme == QLatin1String("mailto");
}

}  // namespace

UrlOpenError::UrlOpenError(const QUrl& uri)
    : std::runtime_error(QStringLiteral("Could not open %1").arg(uri.toString()).toStdString()), _uri(uri) {}

os::UrlOpener& desktopUrlOpener() {
    static os::DesktopUrlOpener opener;
    return opener;
}

void openUrl(const QUrl& uri, os::UrlOpener& opener) {
    if (!isOpenable(uri) || !opener.openUrl(uri)) throw UrlOpenError(uri);
}

}  // namespace tamvo
