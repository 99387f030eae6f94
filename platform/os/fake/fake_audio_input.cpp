#include "os/fake/fake_audio_input.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamvo::os {

namespace {

AudioBuffer bufferOf(const AudioFormat& format, const std::vector<float>& samples) {
    if (format.sampleFormat == SampleFormat::float32)
        return AudioBuffer::fromFloat(format.sampleRate, format.channelCount, samples);
    std::vector<qint16> converted;
    converted.reserve(samples.size());
    for (float sample : samples) converted.push_back(static_cast<qint16>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767)));
    return AudioBuffer::fromInt16(format.sampleRate, format.channelCount, converted);
}

}  // namespace

FakeAudioInput::FakeAudioInput() = default;
FakeAudioInput::~FakeAudioInput() = default;

AudioFormat FakeAudioInput::inputFormat() const {
    std::lock_guard lock(_mutex);
    return _format;
}

std::optional<AudioInputError> FakeAudioInput::start(int framesPerBuffer, Tap tap) {
    std::lock_guard lock(_mutex);
    ++_starts;
    _framesPerBuffer = framesPerBuffer;
    _tap = std::move(tap);
    if (!_format.isValid()) return AudioInputError{AudioInputError::Code::noInputDevice, {}};
    if (_failingStarts > 0) {
        --_failingStarts;
        return _startError;
    }
    _running = true;
    return std::nullopt;
}

void FakeAudioInput::stop() {
    std::lock_guard lock(_mutex);
    _running = false;
    _tap = nullptr;
}

bool FakeAudioInput::isRunning() const {
    std::lock_guard lock(_mutex);
    return _running;
}

void FakeAudioInput::rebuild() {
    std::lock_guard lock(_mutex);
    _running = false;
    _tap = nullptr;
    ++_rebuilds;
    if (_formatAfterRebuild) {
        _format = *_formatAfterRebuild;
        _formatAfterRebuild.reset();
    }
}

std::optional<QString> FakeAudioInput::defaultDeviceName() const {
    std::lock_guard lock(_mutex);
    return _deviceName;
}

void FakeAudioInput::setInputFormat(const AudioFormat& format) {
    std::lock_guard lock(_mutex);
    _format = format;
}

void FakeAudioInput::setFormatAfterRebuild(const AudioFormat& format) {
    std::lock_guard lock(_mutex);
    _formatAfterRebuild = format;
}

void FakeAudioInput::setDeviceName(std::optional<QString> name) {
    std::lock_guard lock(_mutex);
    _deviceName = std::move(name);
}

void FakeAudioInput::failStarts(int count, AudioInputError error) {
    std::lock_guard lock(_mutex);
    _failingStarts = count;
    _startError = std::move(error);
}

bool FakeAudioInput::feed(const AudioBuffer& buffer) {
    Tap tap;
    {
        std::lock_guard lock(_mutex);
        if (!_running || !_tap) return false;
        tap = _tap;
    }
    tap(buffer);
    return true;
}

bool FakeAudioInput::feedSilence(int frames) {
    return feed(bufferOf(inputFormat(), std::vector<float>(static_cast<size_t>(frames), 0.0f)));
}

bool FakeAudioInput::feedTone(double frequency, float amplitude, int frames) {
    const AudioFormat format = inputFormat();
    std::vector<float> samples(static_cast<size_t>(frames));
    qint64 phase;
    {
        std::lock_guard lock(_mutex);
        phase = _phase;
        _phase += frames;
    }
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(phase + i) / format.sampleRate;
        samples[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * t));
    }
    return feed(bufferOf(format, samples));
}

void FakeAudioInput::stopBySelf() {
    std::lock_guard lock(_mutex);
    _running = false;
}

void FakeAudioInput::changeConfiguration(const AudioFormat& format) {
    {
        std::lock_guard lock(_mutex);
        _format = format;
        _running = false;
    }
    emit configurationChanged();
}

int FakeAudioInput::startCount() const {
    std::lock_guard lock(_mutex);
    return _starts;
}

int FakeAudioInput::rebuildCount() const {
    std::lock_guard lock(_mutex);
    return _rebuilds;
}

int FakeAudioInput::lastFramesPerBuffer() const {
    std::lock_guard lock(_mutex);
    return _framesPerBuffer;
}

qint64 FakeAudioInput::tonePhaseFrames() const {
    std::lock_guard lock(_mutex);
    return _phase;
}

}  // namespace tamvo::os
