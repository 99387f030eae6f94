#pragma once

#include <QObject>

#include <memory>

namespace tamvo {

class Timer;

// When the tasks board's progress line celebrates: once for each rise to 100 %, never at the
// first build and never for an empty list. The view runs the two animations this asks for.
class TaskProgressCelebration : public QObject {
    Q_OBJECT

public:
    // How long the celebration stays up after the burst starts.
    static constexpr int kCelebrateMs = 2500;

    // The line is first built at `percent`.
    explicit TaskProgressCelebration(int percent, QObject* parent = nullptr);
    ~TaskProgressCelebration() override;

    // The line is rebuilt with new values.
    void update(int total, int percent);
    // The view left the screen: the pending end of a celebration does nothing.
    void detach();

    bool celebrating() const { return _celebrating; }
    int prevPercent() const { return _prevPercent; }

signals:
    // Run the sparkle animation from 0 to its end and repeat the shine.
    void burstStarted();
    void shineStopped();
    // The celebration ended; rebuild.
    void celebrationEnded();

private:
    int _prevPercent;
    bool _celebrating = false;
    bool _attached = true;
    std::unique_ptr<Timer> _end;
};

}  // namespace tamvo
