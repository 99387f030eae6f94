#include "xvfb_wm_fixture.h"

#include "support/test_env.h"

#include "os/linux/x11_keyboard/x11_windows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

#include <signal.h>

// Xlib last: its macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tamvo::test {

void WindowManagerXvfb::SetUp() {
    XvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A window that went away between a look-up and a query is no reason to end the process.
    _previousErrorHandler = reinterpret_cast<void*>(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    TAMVO_NEEDS(!openbox.isEmpty(), "openbox is not installed");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    // Neither the manager nor the probe has a session bus, nor launches one on this display.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noSessionBus());
    _wm.setProcessEnvironment(env);
    _wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _wm.setStandardOutputFile(QProcess::nullDevice());
    _wm.start(openbox, {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(_wm.waitForStarted(kBound)) << "openbox did not start";
    ASSERT_TRUE(waitFor([this] { return windowManagerRuns(); }, kBound)) << "openbox did not take the screen";
    ASSERT_TRUE(windowManagerFrames()) << "openbox took the screen but framed no window";

    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    _probe.setProcessEnvironment(env);
    _probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _probe.start(_probePath, {});
    ASSERT_TRUE(_probe.waitForStarted(kBound));
    _ready = probeLine(QStringLiteral("ready"), kBound);
    ASSERT_FALSE(_ready.isEmpty()) << "the probe did not start";
}

void WindowManagerXvfb::TearDown() {
    pauseWindowManager(false);
    for (QProcess* process : {&_probe, &_wm}) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    if (_previousErrorHandler) XSetErrorHandler(reinterpret_cast<XErrorHandler>(_previousErrorHandler));
    _previousErrorHandler = nullptr;
    XvfbFixture::TearDown();
}

bool WindowManagerXvfb::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        settle(20);
    }
    return true;
}

std::vector<unsigned long> WindowManagerXvfb::property32(unsigned long window, const char* name, const char* type,
                                                         long length) {
    std::vector<unsigned long> items;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(client, window, XInternAtom(client, name, False), 0, length, False,
                           XInternAtom(client, type, False), &actualType, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

bool WindowManagerXvfb::windowManagerRuns() {
    return property32(DefaultRootWindow(client), "_NET_SUPPORTING_WM_CHECK", "WINDOW", 1).size() == 1;
}

bool WindowManagerXvfb::windowManagerFrames() {
    const Window root = DefaultRootWindow(client);
    const Window window = XCreateSimpleWindow(client, root, 0, 0, 16, 16, 0, 0, 0);
    const auto framed = [&] { return !property32(window, "WM_STATE", "WM_STATE", 2).empty(); };
    QElapsedTimer timer;
    timer.start();
    bool managed = false;
    // A map request the manager got before it had started is lost; each round asks again (a
    // request for a window it already frames changes nothing).
    while (!managed && timer.elapsed() < kBound) {
        XMapWindow(client, window);
        XSync(client, False);
        managed = waitFor(framed, 500);
    }
    XDestroyWindow(client, window);
    XSync(client, False);
    // Gone from the manager's list again, so that the tests see their own windows only.
    const auto listed = [&] {
        const std::vector<unsigned long> clients = property32(root, "_NET_CLIENT_LIST", "WINDOW", 1024);
        return std::find(clients.begin(), clients.end(), window) != clients.end();
    };
    return managed && waitFor([&] { return !listed(); }, kBound);
}

QString WindowManagerXvfb::ask(const QString& command, const QString& prefix) {
    _probe.write((command + QLatin1Char('\n')).toUtf8());
    _probe.waitForBytesWritten(5000);
    return probeLine(prefix, kBound);
}

QString WindowManagerXvfb::probeLine(const QString& prefix, int timeoutMs) {
    for (qsizetype i = 0; i < _unread.size(); ++i) {
        if (_unread[i].startsWith(prefix)) return _unread.takeAt(i);
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        while (_probe.canReadLine()) {
            const QString line = QString::fromUtf8(_probe.readLine()).trimmed();
            if (line.startsWith(prefix)) return line;
            _unread << line;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        _probe.waitForReadyRead(10);
    }
    return {};
}

void WindowManagerXvfb::pauseWindowManager(bool paused) {
    if (_wm.state() == QProcess::Running) ::kill(pid_t(_wm.processId()), paused ? SIGSTOP : SIGCONT);
}

unsigned long WindowManagerXvfb::idIn(const QString& line) {
    bool ok = false;
    const Window id = line.section(u' ', -1).toULong(&ok, 16);
    return ok ? id : 0;
}

QRectF WindowManagerXvfb::frameIn(const QString& line) {
    const QStringList words = line.split(u' ');
    if (words.size() < 6) return {};
    return QRectF(words[1].toDouble(), words[2].toDouble(), words[3].toDouble(), words[4].toDouble());
}

unsigned long WindowManagerXvfb::focusedWindow() {
    const std::optional<tamvo::os::x11::X11Client> focused = tamvo::os::x11::focusedClient(client);
    return focused ? focused->window : 0;
}

unsigned long WindowManagerXvfb::inputFocus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(client, &focus, &revert);
    return focus;
}

bool WindowManagerXvfb::isViewable(unsigned long window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(client, window, &attributes) && attributes.map_state == IsViewable;
}

std::string WindowManagerXvfb::mapStateText(unsigned long window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(client, window, &attributes)) return "gone";
    std::string text = attributes.map_state == IsViewable     ? "viewable"
                       : attributes.map_state == IsUnviewable ? "unviewable"
                                                              : "unmapped";
    const std::vector<unsigned long> state = property32(window, "WM_STATE", "WM_STATE", 2);
    text += state.empty() ? std::string(", no WM_STATE") : ", WM_STATE " + std::to_string(state.front());
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(client, window, &root, &parent, &children, &childCount)) {
        text += parent == root ? ", a child of the root" : ", inside a frame";
        if (children) XFree(children);
    }
    const std::vector<unsigned long> clients = property32(DefaultRootWindow(client), "_NET_CLIENT_LIST", "WINDOW", 1024);
    text += ", " + std::to_string(clients.size()) + " clients managed";
    text += std::find(clients.begin(), clients.end(), window) != clients.end() ? ", this one among them"
                                                                               : ", not this one";
    return text;
}

std::optional<QRectF> WindowManagerXvfb::serverFrame(unsigned long window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(client, window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(client, window, DefaultRootWindow(client), 0, 0, &x, &y, &child);
    long extents[4] = {0, 0, 0, 0};
    const std::vector<unsigned long> given = property32(window, "_NET_FRAME_EXTENTS", "CARDINAL", 4);
    if (given.size() == 4)
        for (int i = 0; i < 4; ++i) extents[i] = long(given[std::size_t(i)]);
    const double left = x - extents[0];
    const double top = y - extents[2];
    const double width = attributes.width + extents[0] + extents[1];
    const double height = attributes.height + extents[2] + extents[3];
    return QRectF(left, flip - top - height, width, height);
}

bool WindowManagerXvfb::near(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1 && std::abs(a.width() - b.width()) <= 1 &&
           std::abs(a.height() - b.height()) <= 1;
}

std::string WindowManagerXvfb::text(const QRectF& r) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

}  // namespace tamvo::test
