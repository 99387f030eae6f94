#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

namespace tamvo {

namespace os {
class UrlOpener;
}

// The desktop would not open an address; the message ("Could not open <address>") is for the user.
class UrlOpenError : public std::runtime_error {
public:
    explicit UrlOpenError(const QUrl& uri);
    const QUrl& uri() const { return _uri; }

private:
    QUrl _uri;
};

// The desktop's own opener, shared by the whole UI layer.
os::UrlOpener& desktopUrlOpener();

// Opens a web page (http or https) or a mail link in the user's default application. Anything
// else, and any address the opener refuses, throws UrlOpenError.
void openUrl(const QUrl& uri, os::UrlOpener& opener = desktopUrlOpener());

}  // namespace tamvo
