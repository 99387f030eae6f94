#pragma once

#include "os/system_audio_capture.h"

#include <mutex>

namespace tamvo::os {

// Scripted system audio. start() answers what was scripted; fed buffers reach the sink on the
// feeding thread while capturing.
class FakeSystemAudioCapture final : public SystemAudioCapture {
    Q_OBJECT
public:
    QCoro::Task<SystemAudioStart> start(double sampleRate, int channelCount, Sink sink) override;
    void stop() override;
    bool isCapturing() const override;
    bool excludesOwnAudio() const override;

    // What the next starts answer: started (the default), noSource, or failed with an error.
    void setStartOutcome(SystemAudioStart outcome);
    void setExcludesOwnAudio(bool excludes);
    bool feed(const AudioBuffer& buffer);
    // The platform ends the stream.
    void breakOff(const QString& description);
    // The capture moved to another source and goes on.
    void switchSource(const QString& source, const QString& why);

    int startCount() const;
    double requestedSampleRate() const;
    int requestedChannelCount() const;

private:
    mutable std::mutex _mutex;
    SystemAudioStart _outcome{SystemAudioStart::Outcome::started, std::nullopt};
    bool _excludesOwnAudio = false;
    bool _capturing = false;
    Sink _sink;
    int _starts = 0;
    double _sampleRate = 0;
    int _channels = 0;
};

}  // namespace tamvo::os
