#pragma once

#include "native/session_controller.h"
#include "startup_fixture.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <memory>

namespace tamvo::test {

// A signed-in startup whose backend hands out the user record `me` (the fields inside "me", after
// its id and e-mail) with a fresh revision on every read, and answers every PATCH /me with
// `patchAnswer`. A settings state made with `statuses` appends what it reports there.
class AccountSettingsTest : public StartupTest {
protected:
    explicit AccountSettingsTest(QByteArray initialMe);
    ~AccountSettingsTest() override;

    void startSession();
    // The bodies of the PATCH /me requests so far, in order.
    QList<QJsonObject> patches() const;
    // How many times the capture configuration was read.
    int configReads() const;

    QByteArray me;
    int revision = 0;
    ScriptedResponse patchAnswer = ScriptedResponse::json(R"({"id":"u1"})");
    // Whether a PATCH /me changes the record the next reads hand out.
    bool keepsPatches = false;
    std::unique_ptr<SessionController> session = std::make_unique<SessionController>(client, &engine);
    QStringList statuses;
};

}  // namespace tamvo::test
