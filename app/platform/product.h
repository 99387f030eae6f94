#pragma once

#include <QUrl>

namespace tamvo {

// Addresses of the product on the web.
struct Product {
    Product() = delete;

    // The product web site; the account page is its "/account".
    static QUrl siteUrl();
    static QUrl feedbackUrl();
};

}  // namespace tamvo
