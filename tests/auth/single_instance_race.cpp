// Started several at once by the single-instance tests: each waits for the go file, then tries to
// become the running instance. The one that does waits for a reopen from another; the others
// hand theirs over.
//
//   tamvo-single-instance-race <socket path> <go file>
#include "single_instance.h"

#include "clock/clock.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 64;
    const QString socketPath = QString::fromLocal8Bit(argv[1]);
    const QString go = QString::fromLocal8Bit(argv[2]);
    while (!QFileInfo::exists(go)) std::this_thread::sleep_for(std::chrono::microseconds(200));

    tamvo::SingleInstance instance(socketPath);
    if (instance.listen()) {
        std::printf("running\n");
        std::fflush(stdout);
        QObject::connect(&instance, &tamvo::SingleInstance::reopenRequested, &app, [&app] {
            std::printf("reopened\n");
            app.exit(0);
        });
        const auto giveUp = tamvo::clock().singleShot(std::chrono::seconds(8), [&app] {
            std::printf("nobody came\n");
            app.exit(1);
        });
        return app.exec();
    }
    if (tamvo::SingleInstance::sendToRunning(socketPath, tamvo::SingleInstance::Request{})) {
        std::printf("forwarded\n");
        return 0;
    }
    std::printf("unanswered\n");
    return 2;
}
