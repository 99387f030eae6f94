#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace tamvo {

namespace os {
class UrlOpener;
class UserDefaults;
}  // namespace os

// The community forum page where users leave feedback. Its address is a setting of the app:
// the UI layer's preferences store may hold an https address under kAddressKey; without one (or
// with anything else there) it is the product's own feedback forum, Product::feedbackUrl().
class FeedbackForum {
public:
    static inline const QString kAddressKey = QStringLiteral("tamvo.feedbackForumURL");

    using StoreOpener = std::function<std::unique_ptr<os::UserDefaults>()>;

    // The preferences file of the UI layer and the desktop's opener.
    FeedbackForum();
    // `store` is opened at every use, so a changed setting counts without a restart.
    FeedbackForum(StoreOpener store, os::UrlOpener& opener);

    static QUrl addressIn(const os::UserDefaults& preferences);
    QUrl address() const;
    // Opens the page in the user's browser; a refusal is only reported back (nothing is shown).
    bool open() const;

private:
    StoreOpener _store;
    os::UrlOpener* _opener;
};

}  // namespace tamvo
