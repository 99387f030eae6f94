#include "app_termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tamvo {

namespace {

bool g_requested = false;
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void AppTermination::terminate() {
    g_requested = true;
    QCoreApplication::exit(0);
}

bool AppTermination::requested() { return g_requested; }

void AppTermination::catchTerminationSignals() {
    if (g_signalPipe[0] >= 0) return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void AppTermination::watchSignals(std::function<void()> onSignal) {
    if (g_signalPipe[0] < 0) return;
    // Lives as long as the application; a byte already in the pipe fires it on the first turn.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) > 0) {}
        onSignal();
    });
}

}  // namespace tamvo
