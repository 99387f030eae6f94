// Two small stand-ins for what a desktop session does, for the idle bench:
//
//   bench_idle_helper portal [--reduced-motion 0|1]
//       Owns org.freedesktop.portal.Desktop on the session bus and answers the Settings
//       interface's Read and ReadOne for org.freedesktop.appearance "reduced-motion" (1 unless
//       told otherwise); every other key is unknown to it, as to a portal without that setting.
//       Writes "ready" on standard output once the name is owned and runs until ended.
//   bench_idle_helper close WINDOW
//       Asks the X window WINDOW (decimal or 0x hexadecimal id) to close, as a window manager's
//       close button does: a WM_DELETE_WINDOW client message.

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

class SettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit SettingsPortal(uint reducedMotion) : _reducedMotion(reducedMotion) {}

public slots:
    // The older call: the value comes wrapped in a second variant.
    QDBusVariant Read(const QString& settingsNamespace, const QString& key) {
        if (!known(settingsNamespace, key)) return {};
        return QDBusVariant(QVariant::fromValue(QDBusVariant(_reducedMotion)));
    }
    QDBusVariant ReadOne(const QString& settingsNamespace, const QString& key) {
        if (!known(settingsNamespace, key)) return {};
        return QDBusVariant(_reducedMotion);
    }

signals:
    void SettingChanged(const QString& settingsNamespace, const QString& key, const QDBusVariant& value);

private:
    bool known(const QString& settingsNamespace, const QString& key) {
        if (settingsNamespace == kAppearance && key == QLatin1String("reduced-motion")) return true;
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return false;
    }

    uint _reducedMotion;
};

int runPortal(int argc, char** argv) {
    uint reducedMotion = 1;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--reduced-motion") == 0) reducedMotion = std::strcmp(argv[i + 1], "0") == 0 ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 2;
    }
    SettingsPortal portal(reducedMotion);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "could not own the portal's name: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

int runClose(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_idle_helper close WINDOW\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        xcb_disconnect(connection);
        return 2;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The server's answer to the checked send says it has taken the request. A client that only
    // flushes and hangs up may be gone before the server reads what it sent: the X server then
    // closes the connection on the hang-up and drops the request, and the close never arrives.
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&message));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, sent), &std::free);
    const bool broken = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (error || broken) {
        std::fprintf(stderr, "the close was not sent: %s\n",
                     error ? ("X error " + std::to_string(error->error_code)).c_str() : "the X connection broke");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "portal") == 0) return runPortal(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "close") == 0) return runClose(argc, argv);
    std::fprintf(stderr, "usage: bench_idle_helper portal [--reduced-motion 0|1] | close WINDOW\n");
    return 2;
}

#include "idle_helper.moc"
