#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <optional>

namespace tamvo {

// The detector's answer for one buffer.
struct SpeechFrame {
    bool speaking = false;    // the detector's state after this buffer
    bool speechLike = false;  // this buffer alone looks like speech
    float probability = 0;    // 0..1
    float noiseFloor = 0;     // the detector's floor after this buffer
    float snr = 0;            // the buffer's level divided by that floor

    bool operator==(const SpeechFrame&) const = default;
};

// Decides speech from buffer levels: an adaptive noise floor, a signal-to-noise ratio and how much
// the recent levels vary. A short calibration after the first buffer learns the floor; speech
// starts after consecutive speech-like buffers and ends after a run of quiet ones, or after a
// long steady drone, which also lifts the floor towards the drone. push() runs on the audio
// thread, reset() on the main thread; both hold the detector's lock throughout.
class EnergySpeechDetector {
public:
    using Time = std::chrono::nanoseconds;

    static constexpr double calibration = 0.15;  // seconds after the first buffer
    static constexpr int startNeed = 2;
    static constexpr int endNeed = 14;
    static constexpr int droneNeed = 28;
    static constexpr float snrStart = 4.5f;
    static constexpr float snrStartStrong = 6.5f;
    static constexpr float snrHold = 2.2f;
    static constexpr float cvSpeech = 0.18f;
    static constexpr float cvDrone = 0.1f;
    static constexpr float strongAbsolute = 0.028f;
    static constexpr int recentLimit = 12;
    // The level that holds speech whatever the floor.
    static constexpr float holdAbsolute = 0.0126f;
    static constexpr float initialFloor = 0.002f;
    static constexpr float minFloor = 0.0006f;
    static constexpr float maxFloor = 0.08f;

    EnergySpeechDetector();

    // One buffer's level at monotonic time `now`.
    SpeechFrame push(float rms, Time now);
    // Back to the state after creation; the next push starts a new calibration.
    void reset();

private:
    std::mutex _lock;
    std::optional<Time> _startedAt;
    bool _speaking = false;
    int _speechStreak = 0;
    int _silenceStreak = 0;
    int _droneStreak = 0;
    float _noiseFloor = initialFloor;
    // The last levels, oldest overwritten first; order does not matter to mean and deviation.
    std::array<float, recentLimit> _recent{};
    int _recentCount = 0;
    int _recentNext = 0;
};

}  // namespace tamvo
