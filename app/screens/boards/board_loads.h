#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace tamvo {

// When a board loads its data. The first load, and the user's Retry, are shown (the board draws
// its spinner); a load of its own accord is quiet: what is shown stays until the answer comes, and
// an answer equal to it, or the same failure again, changes nothing on screen. Quiet loads come
// when the workspace changed elsewhere (the assistant made or undid something: WorkspaceSignals)
// and when the backend answers again after the board's load failed; one asked for while a load
// runs comes once, after it, and none comes before the board's first load.
class BoardLoads : public QObject {
public:
    // Loads, shown or quiet; the board's state checks it still lives after every co_await.
    using Load = std::function<QCoro::Task<void>(bool quiet)>;

    // Follows the workspace's change signals from the start.
    BoardLoads(Load load, QObject* parent);

    QCoro::Task<void> shown();
    void quiet();
    bool running() const { return _running > 0; }

private:
    QCoro::Task<void> run(bool quiet);

    Load _load;
    bool _started = false;
    int _running = 0;
    bool _again = false;
};

}  // namespace tamvo
