#pragma once

#include "backend_fixture.h"

#include "api/tamvo_client.h"
#include "support/test_env.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace tamvo::backend::test {

// A signed-in TamvoClient against the backend. Speech recognition is a stand-in tool that
// answers "heard <N> bytes" for the N bytes of WAV it was given, so uploads are checked end to end
// without depending on what the machine has installed.
class ClientContractTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override;
    void SetUp() override;

    // Runs one client call to its end.
    template <typename T>
    T call(QCoro::Task<T>&& task) {
        return tamvo::test::run(std::move(task));
    }
    // Runs one client call that must fail with TamvoClientException; none when it did not.
    template <typename T>
    std::optional<TamvoClientException> refusal(QCoro::Task<T>&& task) {
        try {
            tamvo::test::run(std::move(task));
        } catch (const TamvoClientException& e) {
            return e;
        }
        return std::nullopt;
    }
    // The status of a call that must be refused; 0 when it succeeded.
    template <typename T>
    int64_t refusedStatus(QCoro::Task<T>&& task) {
        const std::optional<TamvoClientException> e = refusal(std::move(task));
        return e ? e->statusCode() : 0;
    }
    // A client signed in with `token` (empty: signed out).
    std::unique_ptr<TamvoClient> clientWithToken(const QString& token) const;
    // A file under the test's folder holding `bytes`; answers its path.
    QString writeFile(const QString& name, const QByteArray& bytes) const;
    // The recognizer stand-in's transcript for `wav`.
    static QString heard(const QByteArray& wav);

    std::unique_ptr<TamvoClient> _client;
};

// `seconds` of 16 kHz mono silence as a WAV file.
QByteArray silenceWav(double seconds);

}  // namespace tamvo::backend::test
