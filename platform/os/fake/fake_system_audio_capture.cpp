#include "os/fake/fake_system_audio_capture.h"

namespace tamvo::os {

QCoro::Task<SystemAudioStart> FakeSystemAudioCapture::start(double sampleRate, int channelCount, Sink sink) {
    std::lock_guard lock(_mutex);
    ++_starts;
    _sampleRate = sampleRate;
    _channels = channelCount;
    if (_outcome.outcome == SystemAudioStart::Outcome::started) {
        _sink = std::move(sink);
        _capturing = true;
    }
    co_return _outcome;
}

void FakeSystemAudioCapture::stop() {
    std::lock_guard lock(_mutex);
    _capturing = false;
    _sink = nullptr;
}

bool FakeSystemAudioCapture::isCapturing() const {
    std::lock_guard lock(_mutex);
    return _capturing;
}

bool FakeSystemAudioCapture::excludesOwnAudio() const {
    std::lock_guard lock(_mutex);
    return _excludesOwnAudio;
}

void FakeSystemAudioCapture::setStartOutcome(SystemAudioStart outcome) {
    std::lock_guard lock(_mutex);
    _outcome = std::move(outcome);
}

void FakeSystemAudioCapture::setExcludesOwnAudio(bool excludes) {
    std::lock_guard lock(_mutex);
    _excludesOwnAudio = excludes;
}

bool FakeSystemAudioCapture::feed(const AudioBuffer& buffer) {
    Sink sink;
    {
        std::lock_guard lock(_mutex);
        if (!_capturing || !_sink) return false;
        sink = _sink;
    }
    sink(buffer);
    return true;
}

void FakeSystemAudioCapture::breakOff(const QString& description) {
    stop();
    emit stoppedWithError(description);
}

void FakeSystemAudioCapture::switchSource(const QString& source, const QString& why) { emit sourceChanged(source, why); }

int FakeSystemAudioCapture::startCount() const {
    std::lock_guard lock(_mutex);
    return _starts;
}

double FakeSystemAudioCapture::requestedSampleRate() const {
    std::lock_guard lock(_mutex);
    return _sampleRate;
}

int FakeSystemAudioCapture::requestedChannelCount() const {
    std::lock_guard lock(_mutex);
    return _channels;
}

}  // namespace tamvo::os
