#include "xvfb_fixture.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tamvo::test {

void XvfbFixture::SetUp() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    TAMVO_NEEDS(!xvfb.isEmpty(), "Xvfb is not installed");
    _previousDisplay = qgetenv("DISPLAY");
    // -displayfd picks a free display and names it once the server accepts clients; -noreset keeps
    // the server from starting over (and turning clients away meanwhile) whenever its last client
    // leaves.
    _server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("640x480x24")});
    TAMVO_NEEDS(_server.waitForStarted(10000), "Xvfb did not start");
    QByteArray number;
    while (!number.contains('\n') && _server.waitForReadyRead(20000)) number += _server.readAllStandardOutput();
    TAMVO_NEEDS(number.contains('\n'), "Xvfb did not announce its display");
    display = ":" + number.trimmed();
    qputenv("DISPLAY", display);
    client = XOpenDisplay(display.constData());
    ASSERT_NE(client, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    TAMVO_NEEDS(XTestQueryExtension(client, &event, &error, &major, &minor), "no XTest");
}

void XvfbFixture::TearDown() {
    if (_window.state() != QProcess::NotRunning) {
        _window.terminate();
        if (!_window.waitForFinished(5000)) {
            _window.kill();
            _window.waitForFinished(5000);
        }
    }
    if (client) XCloseDisplay(client);
    client = nullptr;
    if (_server.state() != QProcess::NotRunning) {
        _server.terminate();
        if (!_server.waitForFinished(10000)) {
            _server.kill();
            _server.waitForFinished(5000);
        }
    }
    qputenv("DISPLAY", _previousDisplay);
}

void XvfbFixture::key(unsigned int keycode, bool press) {
    XTestFakeKeyEvent(client, keycode, press ? True : False, CurrentTime);
    XFlush(client);
}

void XvfbFixture::keyAfter(unsigned int keycode, bool press, unsigned long delayMs) {
    XTestFakeKeyEvent(client, keycode, press ? True : False, delayMs);
    XFlush(client);
}

void XvfbFixture::tap(unsigned int keycode) {
    key(keycode, true);
    key(keycode, false);
}

void XvfbFixture::button(unsigned int number, bool press) {
    XTestFakeButtonEvent(client, number, press ? True : False, CurrentTime);
    XFlush(client);
}

void XvfbFixture::movePointer(int x, int y) {
    XTestFakeMotionEvent(client, 0, x, y, CurrentTime);
    XFlush(client);
}

void XvfbFixture::sync() { XSync(client, False); }

bool XvfbFixture::startWindow(const QString& instance, const QStringList& arguments) {
    if (windowProgram.isEmpty()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("RESOURCE_NAME"), instance);
    // No session bus, and none launched on this display either.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noSessionBus());
    _window.setProcessEnvironment(env);
    _window.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args = arguments;
    args << QStringLiteral("-name") << instance;
    _window.start(windowProgram, args);
    if (!_window.waitForStarted(10000)) return false;
    return !waitForWindowLine(QStringLiteral("ready"), 15000).isEmpty();
}

void XvfbFixture::readWindow() {
    if (_window.state() == QProcess::NotRunning) return;
    _partial += _window.readAllStandardOutput();
    qsizetype newline = 0;
    while ((newline = _partial.indexOf('\n')) >= 0) {
        _lines << QString::fromUtf8(_partial.left(newline));
        _partial.remove(0, newline + 1);
    }
}

QString XvfbFixture::waitForWindowLine(const QString& prefix, int timeoutMs, bool withEvents) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        readWindow();
        while (_consumed < _lines.size()) {
            const QString line = _lines.at(_consumed++);
            if (line.startsWith(prefix)) return line;
        }
        if (withEvents) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (_window.state() != QProcess::NotRunning) _window.waitForReadyRead(10);
    }
    return {};
}

void XvfbFixture::settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (_window.state() != QProcess::NotRunning) _window.waitForReadyRead(5);
        readWindow();
    }
}

}  // namespace tamvo::test
