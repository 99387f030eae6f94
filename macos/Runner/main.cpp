#include "engine/app_loader.h"
#include "engine/engine.h"
#include "native_host.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TamvoAssistant"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tamvo Assistant"));
    QApplication::setQuitOnLastWindowClosed(false);

    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    tamvo::NativeHost host(engine);
    const QString error = host.start(uiengine::AppLoader::defaultModulePath());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "TamvoAssistant: %s\n", qPrintable(error));
        return 1;
    }
    host.deskWindow()->show();
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
