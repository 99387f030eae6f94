#include "engine/app_loader.h"
#include "engine/engine.h"
#include "desk_chrome.h"
#include "native_host.h"
#include "os/linux/json_user_defaults.h"

#include <QApplication>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TamvoAssistant"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tamvo Assistant"));
    QApplication::setQuitOnLastWindowClosed(false);

    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    const auto defaults = tamvo::os::JsonUserDefaults::openUserDefaults();
    tamvo::NativeHost host(engine, *defaults);
    const QString error = host.start(uiengine::AppLoader::defaultModulePath());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "TamvoAssistant: %s\n", qPrintable(error));
        return 1;
    }
    tamvo::DeskChrome::showDesk();
    // Closing the desk only hides it; with no tray menu to bring it back yet, hiding ends the app.
    if (QWindow* window = host.deskWindow()->windowHandle()) {
        QObject::connect(window, &QWindow::visibleChanged, &app, [](bool visible) {
            if (!visible) QApplication::quit();
        });
    }
    return app.exec();
}
