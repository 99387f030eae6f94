#include "os/linux/dbus_notifications.h"

#include "clock/virtual_clock.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_dbus_notifications {

using os::DBusNotifications;

// A notification service of our own on the private bus: records what it is sent.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body-markup")};
    std::vector<Notification> received;
    std::vector<uint> closed;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int) {
        received.push_back(Notification{appName, replacesId, summary, body, actions, hints});
        return static_cast<uint>(100 + received.size());
    }
    void CloseNotification(uint id) { closed.push_back(id); }
};

class DBusNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        TAMVO_NEEDS(!daemon.isEmpty(), "dbus-daemon is not installed");
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        TAMVO_NEEDS(bus.waitForStarted(5000) && bus.waitForReadyRead(5000), "no private bus");
        address = QString::fromUtf8(bus.readLine()).trimmed();
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("client")));
        ASSERT_TRUE(client->isConnected());
        notifications = std::make_unique<DBusNotifications>(*client);
        notifications->setCategories({os::NotificationCategory{
            QStringLiteral("tamvo.reminder"),
            {{QStringLiteral("tamvo.reminder.done"), QStringLiteral("Done")},
             {QStringLiteral("tamvo.reminder.snooze1h"), QStringLiteral("Snooze 1h")}}}});
        QObject::connect(notifications.get(), &os::Notifications::willPresent,
                         [this](const QString& id) { shown << id; });
        QObject::connect(notifications.get(), &os::Notifications::responded,
                         [this](const QString& id, const QString& action) { responses << id + QLatin1Char('/') + action; });
    }

    void TearDown() override {
        notifications.reset();
        if (client) QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (serving) QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished(5000);
        }
    }

    void serve() {
        QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("server"));
        ASSERT_TRUE(server.registerObject(DBusNotifications::objectPath, &fakeServer, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(DBusNotifications::serviceName));
        serving = true;
    }

    void emitSignal(const char* name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(DBusNotifications::objectPath, DBusNotifications::serviceName,
                                                         QString::fromLatin1(name));
        signal.setArguments(arguments);
        QDBusConnection(QStringLiteral("server")).send(signal);
    }

    os::NotificationRequest request(const QString& id, os::NotificationTrigger trigger,
                                    const QString& body = QStringLiteral("Call Ana")) {
        os::NotificationContent content{QStringLiteral("Tamvo"), body, true, QStringLiteral("tamvo.reminder"), {}};
        return os::NotificationRequest{id, content, trigger};
    }

    static os::NotificationTrigger after(int ms) {
        return os::NotificationTrigger{os::NotificationTrigger::Kind::afterInterval, std::chrono::milliseconds(ms), {}};
    }

    VirtualClock clock;
    ScopedClock scoped{clock};
    QProcess bus;
    QString address;
    std::unique_ptr<QDBusConnection> client;
    bool serving = false;
    FakeNotificationServer fakeServer;
    std::unique_ptr<DBusNotifications> notifications;
    QStringList shown;
    QStringList responses;
};

TEST_F(DBusNotificationsTest, ShowsADueRequestWithActionsAndEscapedBody) {
    serve();
    EXPECT_FALSE(test::run(notifications->add(request("r1", after(400), "<b>Buy & sell</b>"))).has_value());
    clock.advance(std::chrono::milliseconds(399));
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(fakeServer.received.empty());

    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::processEventsUntil([this] { return !shown.isEmpty(); }, 100000));
    ASSERT_EQ(fakeServer.received.size(), 1u);
    const auto& sent = fakeServer.received.front();
    EXPECT_EQ(sent.appName, QStringLiteral("Tamvo Assistant"));
    EXPECT_EQ(sent.replacesId, 0u);
    EXPECT_EQ(sent.summary, QStringLiteral("Tamvo"));
    EXPECT_EQ(sent.body, QStringLiteral("&lt;b&gt;Buy &amp; sell&lt;/b&gt;"));
    EXPECT_EQ(sent.actions, (QStringList{"default", "", "tamvo.reminder.done", "Done", "tamvo.reminder.snooze1h",
                                         "Snooze 1h"}));
    EXPECT_EQ(sent.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(shown, QStringList{"r1"});
    EXPECT_TRUE(test::run(notifications->pendingRequests()).isEmpty());
}

TEST_F(DBusNotificationsTest, WhileSoundsAreMutedANotificationShowsSilently) {
    serve();
    bool muted = true;
    notifications->setSoundsMuted([&muted] { return muted; });
    // Decided when the notification shows, not when it was added.
    EXPECT_FALSE(test::run(notifications->add(request("quiet", after(100)))).has_value());
    EXPECT_FALSE(test::run(notifications->add(request("loud", after(300)))).has_value());
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(test::processEventsUntil([this] { return shown.size() == 1; }, 100000));
    muted = false;
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(test::processEventsUntil([this] { return shown.size() == 2; }, 100000));
    ASSERT_EQ(fakeServer.received.size(), 2u);
    const QVariantMap& quiet = fakeServer.received[0].hints;
    EXPECT_FALSE(quiet.contains(QStringLiteral("sound-name")));
    EXPECT_TRUE(quiet.value(QStringLiteral("suppress-sound")).toBool());
    const QVariantMap& loud = fakeServer.received[1].hints;
    EXPECT_EQ(loud.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_FALSE(loud.contains(QStringLiteral("suppress-sound")));
    notifications->setSoundsMuted(nullptr);
}

TEST_F(DBusNotificationsTest, ReportsTheUsersAnswersForItsOwnNotificationsOnly) {
    serve();
    test::run(notifications->add(request("r1", after(0))));
    test::run(notifications->add(request("r2", after(0))));
    test::run(notifications->add(request("r3", after(0))));
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::processEventsUntil([this] { return shown.size() == 3; }, 100000));

    emitSignal("ActionInvoked", {uint(101), QStringLiteral("tamvo.reminder.done")});
    emitSignal("ActionInvoked", {uint(999), QStringLiteral("tamvo.reminder.done")});
    emitSignal("ActionInvoked", {uint(102), QStringLiteral("default")});
    emitSignal("NotificationClosed", {uint(103), uint(2)});
    ASSERT_TRUE(test::processEventsUntil([this] { return responses.size() == 3; }, 100000));
    EXPECT_EQ(responses, (QStringList{"r1/tamvo.reminder.done", "r2/" + os::Notifications::defaultActionIdentifier,
                                      "r3/" + os::Notifications::dismissActionIdentifier}));
}

TEST_F(DBusNotificationsTest, RemovingAShownNotificationClosesIt) {
    serve();
    test::run(notifications->add(request("r1", after(0))));
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::processEventsUntil([this] { return !shown.isEmpty(); }, 100000));
    notifications->removeDeliveredNotifications({QStringLiteral("r1")});
    ASSERT_TRUE(test::processEventsUntil([this] { return !fakeServer.closed.empty(); }, 100000));
    EXPECT_EQ(fakeServer.closed, std::vector<uint>{101});
}

TEST_F(DBusNotificationsTest, WithoutAServiceNothingIsAuthorisedAndDueRequestsWait) {
    EXPECT_EQ(test::run(notifications->settings()).authorization, os::NotificationAuthorization::denied);
    const auto answer = test::run(notifications->requestAuthorization());
    EXPECT_FALSE(answer.granted);
    ASSERT_TRUE(answer.error.has_value());
    EXPECT_EQ(answer.error->code, os::NotificationError::Code::serviceUnavailable);

    test::run(notifications->add(request("r1", after(0))));
    clock.advance(std::chrono::milliseconds(1));
    test::processEventsUntil([] { return false; }, 2000);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(test::run(notifications->pendingRequests()).size(), 1);

    // The service comes up; the next re-check shows the reminder.
    serve();
    EXPECT_TRUE(test::run(notifications->settings()).alertsEnabled);
    clock.advance(DBusNotifications::recheckInterval);
    ASSERT_TRUE(test::processEventsUntil([this] { return !shown.isEmpty(); }, 100000));
    EXPECT_EQ(shown, QStringList{"r1"});
}

TEST_F(DBusNotificationsTest, AWallClockJumpIsNoticedAtTheNextRecheck) {
    serve();
    os::NotificationTrigger at{os::NotificationTrigger::Kind::atDate, {}, clock.now().addSecs(7200)};
    test::run(notifications->add(request("r1", at)));
    clock.setNow(clock.now().addSecs(7200));
    clock.advance(DBusNotifications::recheckInterval);
    ASSERT_TRUE(test::processEventsUntil([this] { return !shown.isEmpty(); }, 100000));
    EXPECT_EQ(shown, QStringList{"r1"});
}

TEST(DBusNotificationsBody, EscapedOnlyForServersThatReadMarkup) {
    EXPECT_EQ(DBusNotifications::bodyText("a <i>&</i> b", false), QStringLiteral("a <i>&</i> b"));
    EXPECT_EQ(DBusNotifications::bodyText("a <i>&</i> \"b\"", true), QStringLiteral("a &lt;i&gt;&amp;&lt;/i&gt; \"b\""));
}

}  // namespace
}  // namespace tamvo

#include "test_dbus_notifications.moc"
