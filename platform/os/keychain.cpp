#include "os/keychain.h"

namespace tamvo::os {

QString KeychainError::description() const {
    QString text;
    switch (code) {
    case Code::itemNotFound: text = QStringLiteral("The keychain item was not found."); break;
    case Code::duplicateItem: text = QStringLiteral("The keychain item already exists."); break;
    case Code::interactionNotAllowed: text = QStringLiteral("The keychain is locked."); break;
    case Code::unavailable: text = QStringLiteral("No keychain service is available."); break;
    case Code::failed: text = QStringLiteral("The keychain request failed."); break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

Keychain::~Keychain() = default;

void Keychain::readAhead(const QString&, const QString&) {}

}  // namespace tamvo::os
