#pragma once

#include "os/url_opener.h"

#include <QList>

namespace tamvo::os {

// Records every URL it was asked to open; can be told to refuse.
class FakeUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;

    void setFails(bool fails) { _fails = fails; }
    // Every request, accepted or not.
    const QList<QUrl>& requested() const { return _requested; }
    // Only the ones reported as opened.
    const QList<QUrl>& opened() const { return _opened; }

private:
    bool _fails = false;
    QList<QUrl> _requested;
    QList<QUrl> _opened;
};

}  // namespace tamvo::os
