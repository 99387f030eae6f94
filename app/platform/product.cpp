#include "platform/product.h"

namespace tamvo {

QUrl Product::siteUrl() {
    return QUrl(QStringLiteral("https://tamvo.app"));
}

QUrl Product::feedbackUrl() {
    return QUrl(QStringLiteral("https://feedback.tamvo.app"));
}

}  // namespace tamvo
