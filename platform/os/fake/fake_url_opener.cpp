#include "os/fake/fake_url_opener.h"

namespace tamvo::os {

bool FakeUrlOpener::openUrl(const QUrl& url) {
    _requested.append(url);
    // The same rule as the desktop opener, so callers cannot lean on the fake being lax.
    if (_fails || !url.isValid() || url.isRelative()) return false;
    _opened.append(url);
    return true;
}

}  // namespace tamvo::os
