#pragma once

#include "clock/clock.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace tamvo {

// The sign-in card's animation value: t runs from 0 to 1 and back, 1800 ms each way, for as long
// as it lives once started. It reads the process clock, so tests move it by advancing time.
class SignInPulse : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kEachWay{1800};
    // How often the value is sampled while running: about one frame.
    static constexpr Millis kTick{16};

    explicit SignInPulse(QObject* parent = nullptr);
    ~SignInPulse() override;

    // Starts from t = 0 going up; later calls change nothing.
    void start();
    bool running() const { return _started; }
    // Whether `ticked` is emitted (about every frame) while running. The value follows the clock
    // either way; the owner turns ticking off while nothing it shows moves, so an idle screen
    // does not wake the process every frame.
    void setTicking(bool ticking);
    bool ticking() const { return static_cast<bool>(_timer); }

    // The value after `elapsed` of running.
    static qreal valueAt(std::chrono::nanoseconds elapsed);
    qreal value() const;
    // Time since start (zero before), for the spinners that turn with the same clock.
    std::chrono::nanoseconds elapsed() const;
    qreal dotOpacity() const { return 0.4 + 0.6 * value(); }
    qreal dotGlow() const { return 0.3 * value(); }

signals:
    void ticked();

private:
    void _syncTimer();

    std::unique_ptr<Timer> _timer;
    bool _started = false;
    bool _wantTicks = true;
    std::chrono::nanoseconds _startedAt{0};
};

}  // namespace tamvo
