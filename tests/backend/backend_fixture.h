#pragma once

#include "server/backend_server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace tamvo::backend::test {

struct HttpResult {
    int status = 0;
    QByteArray contentType;
    QByteArray location;
    QByteArray body;

    nlohmann::json json() const;
    // The "error"."message" text of an error answer.
    QString errorMessage() const;
};

struct FormPart {
    QByteArray name;
    QByteArray data;
    QByteArray filename;  // empty for a text field
};

// A backend on a free loopback port with its own data folder, driven over real HTTP.
class BackendFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Lets a suite change the server's configuration before it starts (the data folder and port are set).
    virtual void configure(BackendConfig& config) { (void)config; }

    QString base() const;
    HttpResult send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const QByteArray& contentType = {}, const QString& token = {}) const;
    HttpResult get(const QString& path, const QString& token) const { return send("GET", path, {}, {}, token); }
    HttpResult sendJson(const QByteArray& method, const QString& path, const nlohmann::json& body, const QString& token) const;
    HttpResult sendForm(const QString& path, const QList<FormPart>& parts, const QString& token) const;

    // The whole sign-in handshake, playing the browser that approves; answers the token.
    QString signIn();
    // Writes an executable script `name` in the test's folder (a stand-in speech tool) and answers
    // its path.
    QString writeScript(const QString& name, const QByteArray& text) const;
    // Deletes the voice presets a new account starts with, for tests that build their own list.
    void removeStartingPresets();

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<BackendServer> _server;
    // Sent with every request, besides its own.
    QList<std::pair<QByteArray, QByteArray>> _headers;
    quint16 _port = 0;
    QString _token;
};

QByteArray sha256Hex(const QByteArray& data);
// Percent-encodes one path segment.
QString segment(const QString& id);

}  // namespace tamvo::backend::test
