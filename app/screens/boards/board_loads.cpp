#include "screens/boards/board_loads.h"

#include "platform/workspace_signals.h"

#include <QPointer>

#include <utility>

namespace tamvo {

BoardLoads::BoardLoads(Load load, QObject* parent) : QObject(parent), _load(std::move(load)) {
    connect(&WorkspaceSignals::instance(), &WorkspaceSignals::workspaceChanged, this, &BoardLoads::quiet);
}

QCoro::Task<void> BoardLoads::shown() {
    _started = true;
    return run(false);
}

void BoardLoads::quiet() {
    if (!_started) return;
    if (running()) {
        _again = true;
        return;
    }
    run(true);
}

QCoro::Task<void> BoardLoads::run(bool quiet) {
    const QPointer<BoardLoads> self(this);
    ++_running;
    // Named: a temporary inside a co_await expression is destroyed twice by the compiler.
    QCoro::Task<void> load = _load(quiet);
    co_await std::move(load);
    if (!self) co_return;
    --_running;
    if (_running == 0 && std::exchange(_again, false)) run(true);
}

}  // namespace tamvo
