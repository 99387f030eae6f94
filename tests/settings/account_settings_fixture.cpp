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
    server.route("PATCH", api("/me"), [this](const RecordedRequest& request) {
        if (keepsPatches) {
            // The record as the backend keeps it: every field sent replaces its value.
            const QJsonObject fields = QJsonDocument::fromJson(request.body).object();
            QJsonObject record = QJsonDocument::fromJson("{" + me + "}").object();
            for (auto it = fields.begin(); it != fields.end(); ++it) record.insert(it.key(), it.value());
            const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Compact);
            me = json.mid(1, json.size() - 2);
        }
        return patchAnswer;
    });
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
