#include "os/linux/url_opener.h"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace tamvo::os {

namespace {
Q_LOGGING_CATEGORY(lcUrls, "tamvo.os.urls")
}

bool DesktopUrlOpener::openUrl(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    if (QDesktopServices::openUrl(url)) return true;
    // Query values may carry state or tokens; the log keeps only where the URL points.
    qCWarning(lcUrls) << "desktop refused to open" << url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    return false;
}

}  // namespace tamvo::os
