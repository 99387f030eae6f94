#pragma once

#include "os/audio_input.h"

#include <mutex>

namespace tamvo::os {

// A scripted microphone. Buffers fed by the test reach the tap on the feeding thread (feed from
// a worker thread to exercise the tap's locking).
class FakeAudioInput final : public AudioInput {
    Q_OBJECT
public:
    FakeAudioInput();
    ~FakeAudioInput() override;

    AudioFormat inputFormat() const override;
    std::optional<AudioInputError> start(int framesPerBuffer, Tap tap) override;
    void stop() override;
    bool isRunning() const override;
    void rebuild() override;
    std::optional<QString> defaultDeviceName() const override;

    // An invalid format means no device.
    void setInputFormat(const AudioFormat& format);
    // The format that the next rebuild() finds (the device changed underneath).
    void setFormatAfterRebuild(const AudioFormat& format);
    void setDeviceName(std::optional<QString> name);
    // The next `count` starts fail with `error`.
    void failStarts(int count, AudioInputError error = {});

    // Hands `buffer` to the tap when running; answers whether it was delivered.
    bool feed(const AudioBuffer& buffer);
    // `frames` frames in the current format: silence, or a sine wave of peak `amplitude` (0..1).
    bool feedSilence(int frames);
    bool feedTone(double frequency, float amplitude, int frames);
    // The capture stops on its own, as when a device vanishes; the tap stays installed.
    void stopBySelf();
    // The device changes to `format` (invalid: unplugged): a running capture stops and
    // configurationChanged() is emitted.
    void changeConfiguration(const AudioFormat& format);

    int startCount() const;
    int rebuildCount() const;
    int lastFramesPerBuffer() const;
    // Frames generated so far by feedTone, so consecutive tones continue without a jump.
    qint64 tonePhaseFrames() const;

private:
    mutable std::mutex _mutex;
    AudioFormat _format{48000, 1, SampleFormat::float32};
    std::optional<AudioFormat> _formatAfterRebuild;
    std::optional<QString> _deviceName = QStringLiteral("Fake Microphone");
    Tap _tap;
    bool _running = false;
    int _failingStarts = 0;
    AudioInputError _startError;
    int _starts = 0;
    int _rebuilds = 0;
    int _framesPerBuffer = 0;
    qint64 _phase = 0;
};

}  // namespace tamvo::os
