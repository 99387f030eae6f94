#include "speech_detector.h"

#include <algorithm>
#include <cmath>

namespace tamvo {

EnergySpeechDetector::EnergySpeechDetector() = default;

SpeechFrame EnergySpeechDetector::push(float rms, Time now) {
    std::lock_guard guard(_lock);

    if (!_startedAt) _startedAt = now;
    const double elapsed = std::chrono::duration<double>(now - *_startedAt).count();
    const bool calibrating = elapsed < calibration;

    _recent[static_cast<size_t>(_recentNext)] = rms;
    _recentNext = (_recentNext + 1) % recentLimit;
    _recentCount = std::min(_recentCount + 1, recentLimit);

    float sum = 0;
    for (int i = 0; i < _recentCount; ++i) sum += _recent[static_cast<size_t>(i)];
    const float mean = sum / static_cast<float>(_recentCount);
    bool speechVar = false;
    float cv = 0;
    if (mean > 0.0001f) {
        float squares = 0;
        for (int i = 0; i < _recentCount; ++i) {
            const float d = _recent[static_cast<size_t>(i)] - mean;
            squares += d * d;
        }
        cv = std::sqrt(squares / static_cast<float>(_recentCount)) / mean;
        speechVar = cv >= cvSpeech;
    }

    float floor = _noiseFloor;
    if (calibrating) {
        floor = 0.7f * floor + 0.3f * rms;
    } else if (!_speaking || rms < 1.4f * floor) {
        // Falls fast, rises slowly; held while a loud voice speaks over it.
        const float rate = floor > rms ? 0.25f : 0.04f;
        floor += (rms - floor) * rate;
    }
    floor = std::clamp(floor, minFloor, maxFloor);
    _noiseFloor = floor;

    const float snr = rms / floor;

    bool speechLike;
    if (calibrating) speechLike = snr >= snrStartStrong && rms >= strongAbsolute;
    else if (_speaking) speechLike = rms >= holdAbsolute || snr >= snrHold;
    else speechLike = snr >= snrStartStrong || (snr >= snrStart && speechVar) || (rms >= strongAbsolute && speechVar);

    const float p = (snr - 1.0f) / 10.0f;
    const float variation = speechVar ? 0.3f : 0.0f;
    const float probability = p >= 0 ? std::min(0.7f * p + variation, 1.0f) : variation;

    const auto frame = [&] { return SpeechFrame{_speaking, speechLike, probability, _noiseFloor, snr}; };

    if (speechLike) {
        ++_speechStreak;
        _silenceStreak = 0;
        if (!_speaking) {
            if (_speechStreak < startNeed) {
                _droneStreak = 0;
                return frame();
            }
            _speaking = true;
            _droneStreak = 0;
        }
    } else {
        ++_silenceStreak;
        _speechStreak = 0;
        if (!_speaking) {
            _droneStreak = 0;
            return frame();
        }
        if (_silenceStreak >= endNeed) {
            _speaking = false;
            _droneStreak = 0;
            return frame();
        }
    }

    // Speaking: a steady sound well above the floor is a drone, not a voice.
    if (cv < cvDrone && rms >= 2.0f * floor) {
        if (++_droneStreak >= droneNeed) {
            _speaking = false;
            _speechStreak = 0;
            _silenceStreak = endNeed;
            _noiseFloor = std::min(std::max(0.95f * mean, floor), maxFloor);
            _droneStreak = 0;
        }
    } else {
        _droneStreak = 0;
    }
    return frame();
}

void EnergySpeechDetector::reset() {
    std::lock_guard guard(_lock);
    _startedAt.reset();
    _speaking = false;
    _speechStreak = 0;
    _silenceStreak = 0;
    _droneStreak = 0;
    _noiseFloor = initialFloor;
    _recentCount = 0;
    _recentNext = 0;
}

}  // namespace tamvo
