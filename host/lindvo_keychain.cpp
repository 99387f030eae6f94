#include "lindvo_keychain.h"

#include "os/keychain.h"

#include <QStringDecoder>

namespace tamvo {

LindvoKeychain::LindvoKeychain(os::Keychain& keychain) : _keychain(keychain) {}

QCoro::Task<std::optional<QString>> LindvoKeychain::read(QString service, QString account) const {
    const os::KeychainReadResult result = co_await _keychain.readGenericPassword(std::move(service), std::move(account));
    if (result.error || !result.data) co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*result.data);
    if (decoder.hasError()) co_return std::nullopt;
    co_return text;
}

QCoro::Task<void> LindvoKeychain::save(QString value, QString service, QString account) const {
    os::Keychain& keychain = _keychain;
    // Both are asked for before either is awaited: nothing comes between them.
    QCoro::Task<std::optional<os::KeychainError>> removed = keychain.deleteGenericPassword(service, account);
    QCoro::Task<std::optional<os::KeychainError>> added = keychain.addGenericPassword(service, account, value.toUtf8());
    co_await std::move(removed);
    co_await std::move(added);
}

QCoro::Task<void> LindvoKeychain::deleteItem(QString service, QString account) const {
    co_await _keychain.deleteGenericPassword(std::move(service), std::move(account));
}

void LindvoKeychain::readAhead(const QString& service, const QString& account) const {
    _keychain.readAhead(service, account);
}

}  // namespace tamvo
