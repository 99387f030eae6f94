#include "os/linux/secret_service_keychain.h"

#include "clock/clock.h"

#include <QEventLoop>
#include <QPointer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace tamvo::os {

namespace {

KeychainError errorOf(const QKeychain::Job& job) {
    using C = KeychainError::Code;
    switch (job.error()) {
    case QKeychain::EntryNotFound: return {C::itemNotFound, {}};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: return {C::interactionNotAllowed, job.errorString()};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return {C::unavailable, job.errorString()};
    default: return {C::failed, job.errorString()};
    }
}

// Runs the job to its end (or to the time-out) while the caller waits. A job that did not finish
// in time is let go: it deletes itself whenever the keyring answers.
template <typename J>
std::optional<KeychainError> runJob(std::unique_ptr<J>& owned, std::chrono::milliseconds timeout) {
    J& job = *owned;
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    const auto deadline = clock().singleShot(timeout, [&loop] { loop.quit(); });
    job.start();
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        owned.release()->setAutoDelete(true);
        return KeychainError{KeychainError::Code::unavailable, QStringLiteral("The keyring did not answer in time.")};
    }
    if (job.error() != QKeychain::NoError) return errorOf(job);
    return std::nullopt;
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds jobTimeout) : _jobTimeout(jobTimeout) {}

KeychainReadResult SecretServiceKeychain::readGenericPassword(const QString& service, const QString& account) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(account);
    if (const auto error = runJob(job, _jobTimeout)) return KeychainReadResult{std::nullopt, error};
    return KeychainReadResult{job->binaryData(), std::nullopt};
}

std::optional<KeychainError> SecretServiceKeychain::addGenericPassword(const QString& service, const QString& account,
                                                                       const QByteArray& data) {
    // The Secret Service replaces on write; the interface promises the keychain's add rule.
    const KeychainReadResult existing = readGenericPassword(service, account);
    if (existing.data) return KeychainError{KeychainError::Code::duplicateItem, {}};
    if (existing.error && existing.error->code != KeychainError::Code::itemNotFound) return existing.error;
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(account);
    job->setBinaryData(data);
    return runJob(job, _jobTimeout);
}

std::optional<KeychainError> SecretServiceKeychain::deleteGenericPassword(const QString& service, const QString& account) {
    const KeychainReadResult existing = readGenericPassword(service, account);
    if (existing.error) return existing.error;
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    job->setKey(account);
    return runJob(job, _jobTimeout);
}

}  // namespace tamvo::os
