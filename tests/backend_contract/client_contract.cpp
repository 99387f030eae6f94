#include "client_contract.h"

#include "speech/speech.h"

#include <QFile>

namespace tamvo::backend::test {

void ClientContractTest::configure(BackendConfig& config) {
    const QString path = _dir->filePath(QStringLiteral("recognizer"));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Called as: recognizer -infile <wav> -logfn /dev/null
    script.write("#!/bin/sh\n"
                 "while [ $# -gt 0 ]; do [ \"$1\" = -infile ] && file=\"$2\"; shift; done\n"
                 "echo \"heard $(stat -c %s \"$file\") bytes\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    config.recognizerPath = path;
}

void ClientContractTest::SetUp() {
    BackendFixture::SetUp();
    signIn();
    _client = clientWithToken(_token);
}

std::unique_ptr<TamvoClient> ClientContractTest::clientWithToken(const QString& token) const {
    return std::make_unique<TamvoClient>(base(), [token]() -> QCoro::Task<std::optional<QString>> {
        if (token.isEmpty()) co_return std::nullopt;
        co_return token;
    });
}

QString ClientContractTest::writeFile(const QString& name, const QByteArray& bytes) const {
    const QString path = _dir->filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QString ClientContractTest::heard(const QByteArray& wav) {
    return QStringLiteral("heard %1 bytes").arg(wav.size());
}

QByteArray silenceWav(double seconds) {
    return Speech::wavFromPcm(QByteArray(qsizetype(seconds * 16000) * 2, '\0'));
}

}  // namespace tamvo::backend::test
