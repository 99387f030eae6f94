// The window host's windows as real X11 windows, for the Xvfb tests: this program runs on the xcb
// platform of the test's private server and makes host windows on request. It reads one command
// a line on stdin and answers on stdout, one line each (frames in screen coordinates, origin at
// the bottom left of the first screen; window ids in hex):
//   panel X Y W H      a capture panel, styled as the capture panels' host does, shown without
//                      activation             -> "panel <id>" once it is on screen
//   reflag             the panel's window hints changed and changed back, as per-window calls do
//                                             -> "panel <id>" once it is on screen again
//   assistant X Y W H  the assistant panel, shown without being made key
//                                             -> "assistant <id>" once it is on screen
//   key                the assistant panel made key and ordered front -> "key <id>" or "key none"
//   window X Y W H     an ordinary decorated window, placed before it is shown, made key
//                                             -> "frame X Y W H <id>" once the frame has settled
//   frame X Y W H      the window's frame set -> "frame X Y W H <id>"
//   origin X Y         the window's frame moved -> "frame X Y W H <id>"
#include "host_application.h"
#include "qt_host_window.h"

#include "os/linux/qt_screens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using panorel::HostWindow;
using panorel::QtHostWindow;
namespace style = panorel::style;

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString idOf(const QWidget& widget) { return QStringLiteral("0x%1").arg(widget.winId(), 0, 16); }

QString frameLine(const HostWindow& window) {
    const QRectF f = window.frame();
    return QStringLiteral("frame %1 %2 %3 %4 %5")
        .arg(f.x())
        .arg(f.y())
        .arg(f.width())
        .arg(f.height())
        .arg(idOf(*window.widget()));
}

bool onScreen(const QWidget& widget) { return widget.windowHandle() && widget.windowHandle()->isExposed(); }

bool near(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1 && std::abs(a.width() - b.width()) <= 1 &&
           std::abs(a.height() - b.height()) <= 1;
}

class Probe : public QObject {
public:
    Probe() : _input(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&_input, &QSocketNotifier::activated, this, &Probe::readInput);
    }

private:
    void readInput() {
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            _input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        _pending.append(chunk, got);
        qsizetype newline = 0;
        while ((newline = _pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(_pending.left(newline)).trimmed();
            _pending.remove(0, newline + 1);
            run(line.split(u' ', Qt::SkipEmptyParts));
        }
    }

    static QRectF rectFrom(const QStringList& words) {
        if (words.size() < 5) return {};
        return QRectF(words[1].toDouble(), words[2].toDouble(), words[3].toDouble(), words[4].toDouble());
    }

    std::shared_ptr<QtHostWindow> make(HostWindow::Kind kind, uint64_t mask) {
        return std::make_shared<QtHostWindow>(new QWidget, kind, mask, _screens, _application, true);
    }

    // Calls `answer` once `ready` holds, or with false after five seconds.
    void when(std::function<bool()> ready, std::function<void(bool)> answer) {
        auto* timer = new QTimer(this);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        connect(timer, &QTimer::timeout, this, [timer, clock, ready = std::move(ready), answer = std::move(answer)] {
            const bool done = ready();
            if (!done && clock->elapsed() < 5000) return;
            timer->stop();
            timer->deleteLater();
            answer(done);
        });
        timer->start(20);
    }

    // The frame has reached `target` and kept it for a moment (the window manager has had its say).
    void answerFrameWhenSettled(const QRectF& target) {
        auto since = std::make_shared<QElapsedTimer>();
        when(
            [this, target, since] {
                if (!_window || !onScreen(*_window->widget()) || !near(_window->frame(), target)) {
                    since->invalidate();
                    return false;
                }
                if (!since->isValid()) since->start();
                return since->elapsed() >= 300;
            },
            [this](bool) { say(frameLine(*_window)); });
    }

    void run(const QStringList& words) {
        if (words.isEmpty()) return;
        const QString& command = words.first();
        if (command == QLatin1String("panel")) {
            _panel = make(HostWindow::Kind::Secondary, style::titled | style::closable | style::resizable);
            QWidget* panel = _panel->widget();
            // As the capture panels' host styles a panel that never takes the keyboard.
            panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowDoesNotAcceptFocus);
            panel->setAttribute(Qt::WA_TranslucentBackground);
            panel->setAttribute(Qt::WA_ShowWithoutActivating);
            panel->setAutoFillBackground(false);
            _panel->setFrame(rectFrom(words), false);
            panel->show();
            panel->raise();
            answerWhenOnScreen(*panel, QStringLiteral("panel"));
        } else if (command == QLatin1String("reflag") && _panel) {
            _panel->setIgnoresMouseEvents(true);
            _panel->setIgnoresMouseEvents(false);
            _panel->setLevel(panorel::level::normal);
            _panel->setLevel(panorel::level::floating);
            answerWhenOnScreen(*_panel->widget(), QStringLiteral("panel"));
        } else if (command == QLatin1String("assistant")) {
            _assistant = make(HostWindow::Kind::AssistantPanel, style::titled | style::closable | style::resizable |
                                                                    style::nonactivatingPanel |
                                                                    style::fullSizeContentView);
            _assistant->setTitle(QStringLiteral("Tamvo Assistant"));
            _assistant->setTitleHidden(true);
            _assistant->setFrame(rectFrom(words), false);
            _assistant->widget()->show();
            answerWhenOnScreen(*_assistant->widget(), QStringLiteral("assistant"));
        } else if (command == QLatin1String("key") && _assistant) {
            _assistant->makeKeyAndOrderFront();
            when([this] { return _assistant->isKey(); },
                 [this](bool key) { say(key ? QStringLiteral("key ") + idOf(*_assistant->widget()) : QStringLiteral("key none")); });
        } else if (command == QLatin1String("window")) {
            _window = make(HostWindow::Kind::Secondary,
                           style::titled | style::closable | style::miniaturizable | style::resizable);
            _window->setTitle(QStringLiteral("Probe"));
            const QRectF target = rectFrom(words);
            _window->setFrame(target, false);
            _window->makeKeyAndOrderFront();
            answerFrameWhenSettled(target);
        } else if (command == QLatin1String("frame") && _window) {
            const QRectF target = rectFrom(words);
            _window->setFrame(target, true);
            answerFrameWhenSettled(target);
        } else if (command == QLatin1String("origin") && _window && words.size() >= 3) {
            const QRectF target(QPointF(words[1].toDouble(), words[2].toDouble()), _window->frame().size());
            _window->setFrameOrigin(target.topLeft());
            answerFrameWhenSettled(target);
        } else {
            say(QStringLiteral("unknown ") + command);
        }
    }

    void answerWhenOnScreen(QWidget& widget, const QString& prefix) {
        QPointer<QWidget> guarded(&widget);
        when([guarded] { return guarded && onScreen(*guarded); },
             [guarded, prefix](bool shown) { say(prefix + QLatin1Char(' ') + (shown ? idOf(*guarded) : QStringLiteral("none"))); });
    }

    QSocketNotifier _input;
    QByteArray _pending;
    tamvo::os::QtScreens _screens;
    panorel::QtHostApplication _application;
    std::shared_ptr<QtHostWindow> _panel;
    std::shared_ptr<QtHostWindow> _assistant;
    std::shared_ptr<QtHostWindow> _window;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Probe probe;
    say(QStringLiteral("ready"));
    return app.exec();
}
