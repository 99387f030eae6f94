#pragma once

#include "os/url_opener.h"

namespace tamvo::os {

// QDesktopServices: registered scheme handlers first, then the desktop's own (xdg-open).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

}  // namespace tamvo::os
