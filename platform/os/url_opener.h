#pragma once

#include <QUrl>

namespace tamvo::os {

// Hands a URL to the desktop (browser, mail client, scheme handler).
class UrlOpener {
public:
    virtual ~UrlOpener();
    // True when the desktop accepted the URL; an invalid or relative URL is never handed over.
    virtual bool openUrl(const QUrl& url) = 0;
};

}  // namespace tamvo::os
