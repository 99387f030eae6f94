#include "lindvo_keychain.h"

#include "os/keychain.h"

#include <QStringDecoder>

namespace tamvo {

LindvoKeychain::LindvoKeychain(os::Keychain& keychain) : _keychain(keychain) {}

std::optional<QString> LindvoKeychain::read(const QString& service, const QString& account) const {
    const os::KeychainReadResult result = _keychain.readGenericPassword(service, account);
    if (result.error || !result.data) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*result.data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void LindvoKeychain::save(const QString& value, const QString& service, const QString& account) const {
    _keychain.deleteGenericPassword(service, account);
    _keychain.addGenericPassword(service, account, value.toUtf8());
}

void LindvoKeychain::deleteItem(const QString& service, const QString& account) const {
    _keychain.deleteGenericPassword(service, account);
}

void LindvoKeychain::readAhead(const QString& service, const QString& account) const {
    _keychain.readAhead(service, account);
}

}  // namespace tamvo
