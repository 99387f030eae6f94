// A status area of the StatusNotifierItem kind, as the desktop panels that draw an item's menu
// themselves are: it is the session's watcher, reads an item's menu when the item registers, and
// reads it again only when the menu announces a new layout (that is all such a panel knows of a
// menu's changes). Each time it read the rows, it prints them on one line:
//
//   rows: Open Desk…|Ready|Sign in to Tamvo Assistant…|Quit Tamvo Assistant
//
//   tamvo-sni-host      runs until it is ended
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// The visible rows of a layout's first level: labels, separators as "-".
QStringList rowsOf(const QDBusArgument& layout) {
    QStringList rows;
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant item;
        layout >> item;
        const QDBusArgument child = item.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        child.beginStructure();
        child >> childId >> childProperties;
        child.beginArray();
        while (!child.atEnd()) {
            QDBusVariant grandchild;
            child >> grandchild;
        }
        child.endArray();
        child.endStructure();
        if (!childProperties.value(QStringLiteral("visible"), true).toBool()) continue;
        if (childProperties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
            rows << QStringLiteral("-");
        else
            rows << childProperties.value(QStringLiteral("label")).toString();
    }
    layout.endArray();
    layout.endStructure();
    return rows;
}

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return _items; }

public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        // Either a service name (the item at its usual path) or an object path of the caller.
        _service = service.startsWith(QLatin1Char('/')) ? QString() : service;
        _items << service;
        const QDBusMessage get = QDBusMessage::createMethodCall(
            _service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        QDBusMessage call = get;
        call << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            std::printf("no menu: %s\n", qPrintable(reply.errorMessage()));
            std::fflush(stdout);
            return;
        }
        _menu = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().value<QDBusObjectPath>().path();
        QDBusConnection::sessionBus().connect(_service, _menu, kMenuInterface, QStringLiteral("LayoutUpdated"), this,
                                              SLOT(layoutUpdated(uint, int)));
        readRows();
    }
    void RegisterStatusNotifierHost(const QString&) {}

private slots:
    void layoutUpdated(uint, int) { readRows(); }

private:
    void readRows() {
        QDBusMessage call = QDBusMessage::createMethodCall(_service, _menu, kMenuInterface, QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList{};
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return;
        const QStringList rows = rowsOf(reply.arguments().at(1).value<QDBusArgument>());
        std::printf("rows: %s\n", qPrintable(rows.join(QLatin1Char('|'))));
        std::fflush(stdout);
    }

    QStringList _items;
    QString _service;
    QString _menu;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(kWatcher)) {
        std::fprintf(stderr, "tamvo-sni-host: cannot be the watcher: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    return app.exec();
}

#include "sni_host.moc"
