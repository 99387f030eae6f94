#include "screens/desk_shell/feedback_forum.h"

#include "os/linux/json_user_defaults.h"
#include "platform/link_opener.h"
#include "platform/product.h"

namespace tamvo {

FeedbackForum::FeedbackForum()
    : FeedbackForum([] { return std::unique_ptr<os::UserDefaults>(os::JsonUserDefaults::openPreferences()); },
                    desktopUrlOpener()) {}

FeedbackForum::FeedbackForum(StoreOpener store, os::UrlOpener& opener) : _store(std::move(store)), _opener(&opener) {}

QUrl FeedbackForum::addressIn(const os::UserDefaults& preferences) {
    // The setting is a file anyone with the user's rights can edit: only a web page over https
    // is taken from it.
    if (const std::optional<QString> stored = preferences.stringValue(kAddressKey)) {
        const QUrl url(stored->trimmed(), QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
            !url.host().isEmpty()) {
            return url;
        }
    }
    return Product::feedbackUrl();
}

QUrl FeedbackForum::address() const {
    const std::unique_ptr<os::UserDefaults> store = _store ? _store() : nullptr;
    return store ? addressIn(*store) : Product::feedbackUrl();
}

bool FeedbackForum::open() const {
    try {
        openUrl(address(), *_opener);
        return true;
    } catch (const UrlOpenError&) {
        return false;
    }
}

}  // namespace tamvo
