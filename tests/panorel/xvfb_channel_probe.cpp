// The window host on real X11 windows, driven through its "panorel" channel, for the Xvfb tests:
// this program runs on the xcb platform of the test's private server with a main window (view 1)
// on screen, and plays the UI layer's end of the channel. It reads one command a line on stdin:
//   call METHOD KEY=VALUE...   calls METHOD with a map of the pairs ("position.x=5" nests a map;
//                              true/false, integers and reals keep their types, "_" stands for a
//                              space in text) -> "reply ok VALUE" or "reply error CODE MESSAGE"
//   xid VIEW                   the X window of a registered view -> "xid 0x..." or "xid none"
//   menu                       pops up a menu of the toolkit's own -> "menu 0x..." (its X window)
// and prints every "onEvent" as "event NAME VIEW" (or "event NAME" without a view). Maps are
// printed as KEY=VALUE pairs, reals with up to six decimals.
#include "host_application.h"
#include "panorel_impl.h"
#include "qt_host_window.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/linux/qt_screens.h"

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString printed(const EncodableValue& value) {
    if (value.isNull()) return QStringLiteral("null");
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isInt()) return QString::number(value.toInt());
    if (value.isDouble()) return QString::number(value.toDouble(), 'f', 6);
    if (value.isString()) return value.toString();
    if (value.isMap()) {
        QStringList pairs;
        for (const auto& [key, entry] : value.toMap()) pairs << key.toString() + QLatin1Char('=') + printed(entry);
        return pairs.join(QLatin1Char(' '));
    }
    return value.debugString();
}

EncodableValue parsed(const QString& text) {
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    static const QRegularExpression real(QStringLiteral("^-?\\d+\\.\\d*$"));
    if (integer.match(text).hasMatch()) return int64_t(text.toLongLong());
    if (real.match(text).hasMatch()) return text.toDouble();
    return QString(text).replace(QLatin1Char('_'), QLatin1Char(' '));
}

EncodableMap arguments(const QStringList& pairs) {
    EncodableMap map;
    std::map<QString, EncodableMap> nested;
    QStringList nestedOrder;
    for (const QString& pair : pairs) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const EncodableValue value = parsed(pair.section(QLatin1Char('='), 1));
        if (key.contains(QLatin1Char('.'))) {
            const QString outer = key.section(QLatin1Char('.'), 0, 0);
            if (!nested.count(outer)) nestedOrder << outer;
            nested[outer].set(key.section(QLatin1Char('.'), 1), value);
        } else {
            map.set(key, value);
        }
    }
    for (const QString& outer : nestedOrder) map.set(outer, nested[outer]);
    return map;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tamvo::os::QtScreens screens;
    panorel::QtHostApplication host;
    panorel::PanorelImpl impl(panorel::PanorelImpl::Platform{&screens, &host, {}});
    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    impl.engine = &engine;
    impl.setup(engine.nativeMessenger());

    // The main window, as the native host makes the desk: its own widget holding the first view.
    auto* mainWidget = new QWidget();
    auto* layout = new QVBoxLayout(mainWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    const uiengine::ViewId mainView = engine.createView();
    layout->addWidget(engine.viewWidget(mainView));
    const auto mainWindow = std::make_shared<panorel::QtHostWindow>(
        mainWidget, panorel::HostWindow::Kind::Main, panorel::style::titled | panorel::style::closable, screens, host, true);
    mainWindow->setContentSize(QSizeF(360, 240));
    impl.registerMain(mainWindow, mainView);
    mainWindow->makeKeyAndOrderFront();

    const uiengine::MethodChannel ui(engine.uiMessenger(), panorel::PanorelImpl::channelName);
    ui.setMethodCallHandler([](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        const EncodableMap& event = call.arguments.toMap();
        const QString name = event.getString(QStringLiteral("eventName"));
        say(event.contains(QStringLiteral("viewId"))
                ? QStringLiteral("event %1 %2").arg(name).arg(event.getInt(QStringLiteral("viewId")))
                : QStringLiteral("event %1").arg(name));
        result.success();
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, int(count));
        int end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QStringList words = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            if (words.size() >= 2 && words[0] == QLatin1String("call")) {
                ui.invokeMethod(words[1], arguments(words.mid(2)), [](const uiengine::MethodResponse& response, bool) {
                    if (response.kind == uiengine::MethodResponse::Kind::Success)
                        say(QStringLiteral("reply ok ") + printed(response.result));
                    else if (response.kind == uiengine::MethodResponse::Kind::Error)
                        say(QStringLiteral("reply error %1 %2").arg(response.errorCode, response.errorMessage));
                    else
                        say(QStringLiteral("reply not-implemented"));
                });
            } else if (words.size() == 1 && words[0] == QLatin1String("menu")) {
                auto* menu = new QMenu(mainWidget);
                menu->addAction(QStringLiteral("Minimize"));
                menu->popup(QPoint(20, 20));
                say(QStringLiteral("menu 0x%1").arg(menu->winId(), 0, 16));
            } else if (words.size() == 2 && words[0] == QLatin1String("xid")) {
                const std::shared_ptr<panorel::HostWindow> window = impl.window(words[1].toLongLong());
                say(window && window->widget() ? QStringLiteral("xid 0x%1").arg(window->widget()->winId(), 0, 16)
                                               : QStringLiteral("xid none"));
            }
        }
    });
    say(QStringLiteral("ready %1").arg(mainView));
    return application.exec();
}
