#include "backend_fixture.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/evp.h>

namespace tamvo::backend::test {

nlohmann::json HttpResult::json() const {
    return nlohmann::json::parse(body.toStdString());
}

QString HttpResult::errorMessage() const {
    const nlohmann::json value = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (!value.is_object() || !value.contains("error")) return {};
    return QString::fromStdString(value["error"].value("message", std::string()));
}

QByteArray sha256Hex(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

QString segment(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

void BackendFixture::SetUp() {
    _dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(_dir->isValid());
    BackendConfig config;
    config.dataDir = _dir->filePath(QStringLiteral("data"));
    config.port = 0;
    // Speech tools stay off so that results do not depend on what the machine has installed.
    config.recognizerPath = _dir->filePath(QStringLiteral("no-recognizer"));
    config.synthesizerPath = _dir->filePath(QStringLiteral("no-synthesizer"));
    configure(config);
    _server = std::make_unique<BackendServer>(config);
    _port = _server->start();
    ASSERT_NE(_port, 0);
}

void BackendFixture::TearDown() {
    _server.reset();
    _dir.reset();
}

QString BackendFixture::base() const {
    return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(_port);
}

HttpResult BackendFixture::send(const QByteArray& method, const QString& path, const QByteArray& body,
                                const QByteArray& contentType, const QString& token) const {
    QNetworkAccessManager manager;
    const QUrl url = path.startsWith(QStringLiteral("http")) ? QUrl(path, QUrl::StrictMode)
                                                              : QUrl(base() + path, QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty()) request.setRawHeader("Content-Type", contentType);
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto& [name, value] : _headers) request.setRawHeader(name, value);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    HttpResult result;
    EXPECT_TRUE(reply->isFinished()) << "no answer for " << method.constData() << ' ' << qPrintable(path);
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->rawHeader("Content-Type");
    result.location = reply->rawHeader("Location");
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

HttpResult BackendFixture::sendJson(const QByteArray& method, const QString& path, const nlohmann::json& body,
                                    const QString& token) const {
    return send(method, path, QByteArray::fromStdString(body.dump()), "application/json", token);
}

HttpResult BackendFixture::sendForm(const QString& path, const QList<FormPart>& parts, const QString& token) const {
    const QByteArray boundary = "tamvo-test-boundary-7d1f";
    QByteArray body;
    for (const FormPart& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.filename.isEmpty()) body += "; filename=\"" + part.filename + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + part.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return send("POST", path, body, "multipart/form-data; boundary=" + boundary, token);
}

QString BackendFixture::writeScript(const QString& name, const QByteArray& text) const {
    const QString path = _dir->filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(text);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString BackendFixture::signIn() {
    const QByteArray verifier = "test-verifier-0123456789abcdef0123456789abcdef";
    const HttpResult begun = sendJson("POST", QStringLiteral("/desktop-auth/begin"),
                                      {{"challenge", sha256Hex(verifier).toStdString()}, {"client", "macos"}, {"label", "Test"}},
                                      {});
    EXPECT_EQ(begun.status, 200) << begun.body.constData();
    const nlohmann::json b = begun.json();
    const QString state = QString::fromStdString(b["state"].get<std::string>());
    const QString authorizeUrl = QString::fromStdString(b["authorize_url"].get<std::string>());
    EXPECT_EQ(send("GET", authorizeUrl).status, 200);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("state"), state);
    form.addQueryItem(QStringLiteral("decision"), QStringLiteral("approve"));
    const HttpResult approved = send("POST", authorizeUrl.section(u'?', 0, 0), form.toString(QUrl::FullyEncoded).toUtf8(),
                                     "application/x-www-form-urlencoded");
    EXPECT_EQ(approved.status, 303);
    const HttpResult exchanged = sendJson("POST", QStringLiteral("/desktop-auth/exchange"),
                                          {{"state", state.toStdString()}, {"verifier", verifier.toStdString()}}, {});
    EXPECT_EQ(exchanged.status, 200) << exchanged.body.constData();
    _token = QString::fromStdString(exchanged.json()["token"].get<std::string>());
    return _token;
}

void BackendFixture::removeStartingPresets() {
    const HttpResult config = get(QStringLiteral("/me/capture-config"), _token);
    ASSERT_EQ(config.status, 200) << config.body.constData();
    const nlohmann::json answer = config.json();
    for (const auto& preset : answer["presets"]) {
        const QString id = QString::fromStdString(preset["id"].get<std::string>());
        ASSERT_EQ(send("DELETE", QStringLiteral("/presets/") + segment(id), {}, {}, _token).status / 100, 2);
    }
}

}  // namespace tamvo::backend::test
