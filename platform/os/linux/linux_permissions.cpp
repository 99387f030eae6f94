#include "os/linux/linux_permissions.h"

#include "os/linux/sound_inputs_helper.h"

#include "clock/clock.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QLibrary>

#include <cstring>
#include <mutex>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tamvo::os {

namespace {

const QString kAtSpiBus = QStringLiteral("org.a11y.Bus");
// The bus launcher answers at once; a desktop whose launcher hangs must not hold the screen.
constexpr int kBusStatusTimeoutMs = 1000;

// libX11 is loaded at run time: the probe must work (and answer "no") on machines or sessions
// without it, and the platform library does not link X11 for this alone.
using XOpenDisplayFn = void* (*)(const char*);
using XCloseDisplayFn = int (*)(void*);
using XQueryExtensionFn = int (*)(void*, const char*, int*, int*, int*);

bool unixSocketAccepts(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

LinuxPermissions::Environment LinuxPermissions::Environment::fromProcess() {
    Environment environment;
    environment.display = qEnvironmentVariable("DISPLAY");
    environment.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    const QString pulseServer = qEnvironmentVariable("PULSE_SERVER");
    if (pulseServer.startsWith(QLatin1String("unix:")))
        environment.pulseSocket = pulseServer.mid(5);
    else if (pulseServer.startsWith(QLatin1Char('/')))
        environment.pulseSocket = pulseServer;
    else if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        environment.pulseSocket = runtime + QStringLiteral("/pulse/native");
    // The inputs that recording would see; asked only when no capture device node answers, of the
    // sound server directly, through the helper (the audio devices module stays unloaded until
    // something records, and the sound server's library stays out of the app).
    environment.soundServerInputs = [] { return soundServerInputCountFrom(soundInputsHelperPath()); };
    environment.findProgram = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    environment.launch = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return environment;
}

struct LinuxPermissions::KeptYes::State {
    std::mutex mutex;
    // On the clock layer's continuous time, read on the caller's (main) thread only.
    std::optional<std::chrono::nanoseconds> yesAt;
    bool asking = false;
};

LinuxPermissions::KeptYes::KeptYes(std::chrono::milliseconds keep) : _keep(keep), _state(std::make_shared<State>()) {}

bool LinuxPermissions::KeptYes::ask(const std::function<bool()>& check) const {
    const std::chrono::nanoseconds now = clock().monotonic();
    {
        const std::lock_guard lock(_state->mutex);
        if (_state->yesAt) {
            if (now - *_state->yesAt >= _keep && !_state->asking) {
                _state->asking = true;
                // The thread holds what it needs: it may outlive this object. A yes counts from
                // when it was asked for.
                std::thread([state = _state, check, now] {
                    const bool yes = check();
                    const std::lock_guard lock(state->mutex);
                    state->asking = false;
                    if (yes) state->yesAt = now;
                    else state->yesAt.reset();
                }).detach();
            }
            return true;
        }
    }
    const bool yes = check();
    const std::lock_guard lock(_state->mutex);
    if (yes) _state->yesAt = now;
    return yes;
}

LinuxPermissions::LinuxPermissions(Environment environment) : _environment(std::move(environment)) {}

LinuxPermissions::LinuxPermissions(Environment environment, QDBusConnection bus)
    : _environment(std::move(environment)), _bus(std::move(bus)) {}

const QDBusConnection& LinuxPermissions::bus() const {
    if (!_bus) _bus = QDBusConnection::sessionBus();
    return *_bus;
}

bool LinuxPermissions::isWayland() const {
    return _environment.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

const LinuxPermissions::XProbe& LinuxPermissions::xProbe() const {
    if (_xProbe) return *_xProbe;
    XProbe probe;
    if (!_environment.display.isEmpty()) {
        QLibrary x11(QStringLiteral("X11"), 6);
        const auto open = reinterpret_cast<XOpenDisplayFn>(x11.resolve("XOpenDisplay"));
        const auto close = reinterpret_cast<XCloseDisplayFn>(x11.resolve("XCloseDisplay"));
        const auto query = reinterpret_cast<XQueryExtensionFn>(x11.resolve("XQueryExtension"));
        if (open && close && query) {
            const QByteArray name = _environment.display.toLocal8Bit();
            if (void* display = open(name.constData())) {
                int opcode = 0, event = 0, error = 0;
                probe.reachable = true;
                probe.xtest = query(display, "XTEST", &opcode, &event, &error) != 0;
                probe.xinput = query(display, "XInputExtension", &opcode, &event, &error) != 0;
                probe.record = query(display, "RECORD", &opcode, &event, &error) != 0;
                close(display);
            }
        }
    }
    _xProbe = probe;
    return *_xProbe;
}

bool LinuxPermissions::atSpiBusReachable() const {
    return _atSpiBus.ask([connection = bus()] { return atSpiBusReachableOn(connection); });
}

bool LinuxPermissions::atSpiBusReachableOn(const QDBusConnection& connection) {
    if (!connection.isConnected()) return false;
    // Plain calls, which any thread may make on the connection.
    const auto daemonCall = [](const QString& method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), method);
    };
    const QDBusReply<bool> owned = connection.call(daemonCall(QStringLiteral("NameHasOwner")) << kAtSpiBus);
    if (owned.isValid() && owned.value()) return true;
    // Started on first use on most desktops.
    const QDBusReply<QStringList> activatable = connection.call(daemonCall(QStringLiteral("ListActivatableNames")));
    return activatable.isValid() && activatable.value().contains(kAtSpiBus);
}

MicrophoneAuthorization LinuxPermissions::microphoneAuthorization() const {
    const QDir devices(_environment.soundDeviceDir);
    const QStringList capture = devices.entryList({QStringLiteral("pcmC*D*c")}, QDir::System | QDir::Files);
    if (!capture.isEmpty()) return MicrophoneAuthorization::authorized;
    const bool serverInput =
        _environment.soundServerInputs && _serverInputs.ask([count = _environment.soundServerInputs] { return count() > 0; });
    return serverInput ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
}

QCoro::Task<bool> LinuxPermissions::requestMicrophoneAccess() {
    co_return microphoneAuthorization() == MicrophoneAuthorization::authorized;
}

bool LinuxPermissions::isAccessibilityTrusted() const {
    if (isWayland()) return false;
    const XProbe& probe = xProbe();
    return probe.reachable && probe.xtest && atSpiBusReachable();
}

bool LinuxPermissions::canListenToEvents() const {
    if (isWayland()) return false;
    const XProbe& probe = xProbe();
    return probe.reachable && (probe.xinput || probe.record);
}

bool LinuxPermissions::canCaptureScreen() const { return unixSocketAccepts(_environment.pulseSocket); }

std::optional<std::pair<QString, QStringList>> LinuxPermissions::soundSettings() const {
    if (!_environment.findProgram) return std::nullopt;
    // The desktops' own sound settings first, then the sound server's mixer, on its input tab.
    static const std::pair<const char*, QStringList> known[] = {
        {"gnome-control-center", {QStringLiteral("sound")}},
        {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
        {"systemsettings5", {QStringLiteral("kcm_pulseaudio")}},
        {"pavucontrol", {QStringLiteral("--tab=4")}},
        {"pavucontrol-qt", {}},
    };
    for (const auto& [name, arguments] : known) {
        const QString path = _environment.findProgram(QString::fromLatin1(name));
        if (!path.isEmpty() && QFileInfo(path).isAbsolute()) return std::make_pair(path, arguments);
    }
    return std::nullopt;
}

bool LinuxPermissions::hasPrivacySettings(PrivacyPane pane) const {
    return pane == PrivacyPane::microphone && soundSettings().has_value();
}

bool LinuxPermissions::openPrivacySettings(PrivacyPane pane) {
    if (pane != PrivacyPane::microphone || !_environment.launch) return false;
    const auto settings = soundSettings();
    return settings && _environment.launch(settings->first, settings->second);
}

bool LinuxPermissions::hasX11Session() const { return !isWayland() && xProbe().reachable; }

bool LinuxPermissions::isAccessibilityBusEnabled() const {
    if (!atSpiBusReachable()) return false;
    return _busEnabled.ask([connection = bus()] {
        QDBusMessage get = QDBusMessage::createMethodCall(kAtSpiBus, QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
        const QDBusMessage reply = connection.call(get, QDBus::Block, kBusStatusTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
        return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
    });
}

QString LinuxPermissions::accessibilityBusSwitch() const {
    return QStringLiteral("gsettings set org.gnome.desktop.interface toolkit-accessibility true");
}

QString LinuxPermissions::howToGrant(PrivacyPane pane) const {
    // Nothing here is granted by a prompt: each text names what this session lacks.
    const QString x11Session = QStringLiteral("Log in to an X11 (Xorg) session; Tamvo checks again by itself.");
    switch (pane) {
    case PrivacyPane::microphone:
        return QStringLiteral("Tamvo looks for an input device: a capture device of the sound card or an input of the "
                              "sound server (PipeWire or PulseAudio). Connect a microphone, or start the sound server.");
    case PrivacyPane::accessibility:
        if (!hasX11Session()) return x11Session;
        if (!xProbe().xtest) return QStringLiteral("The X server needs its XTEST extension.");
        if (!atSpiBusReachable()) return QStringLiteral("Install the accessibility bus (the at-spi2-core package), then log in again.");
        return QStringLiteral("Ready.");
    case PrivacyPane::inputMonitoring:
        if (!hasX11Session()) return x11Session;
        if (!xProbe().xinput && !xProbe().record)
            return QStringLiteral("The X server needs its XInput or RECORD extension.");
        return QStringLiteral("Ready.");
    case PrivacyPane::screenCapture:
        return QStringLiteral("Start the sound server (PipeWire or PulseAudio) for your user.");
    case PrivacyPane::notifications:
        return QStringLiteral("Start a notification service: the desktop's own, or one such as dunst.");
    }
    return {};
}

QString LinuxPermissions::unavailableReason() const {
    if (isWayland()) return QStringLiteral("Capture needs an X11 session; this is a Wayland session.");
    if (!xProbe().reachable) return QStringLiteral("Capture needs an X11 display, and none is available.");
    return {};
}

}  // namespace tamvo::os
