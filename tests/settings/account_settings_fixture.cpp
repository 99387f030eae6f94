#include "account_settings_fixture.h"

#include "support/test_env.h"

#include <QJsonDocument>

namespace tamvo::test {

AccountSettingsTest::AccountSettingsTest(QByteArray initialMe) : me(std::move(initialMe)) {
    authState = authMap(true);
    server.clearRoutes();
    server.route("GET", api("/me/capture-config"), [this](const RecordedRequest&) {
        return ScriptedResponse::json(R"({"revision":"r)" + QByteArray::number(++revision) +
                                      R"(","me":{"id":"u1","email":"ann@example.com",)" + me +
                                      R"(},"presets":[],"macros":[]})");
    });
    server.route("PATCH", api("/me"), [this](const RecordedRequest&) { return patchAnswer; });
}

AccountSettingsTest::~AccountSettingsTest() { session->dispose(); }

void AccountSettingsTest::startSession() { run(session->start()); }

QList<QJsonObject> AccountSettingsTest::patches() const {
    QList<QJsonObject> out;
    for (const RecordedRequest& r : server.requestsTo("PATCH", api("/me")))
        out.append(QJsonDocument::fromJson(r.body).object());
    return out;
}

int AccountSettingsTest::configReads() const {
    return static_cast<int>(server.requestsTo("GET", api("/me/capture-config")).size());
}

}  // namespace tamvo::test
