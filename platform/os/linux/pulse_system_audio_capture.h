#pragma once

#include "os/system_audio_capture.h"

#include <memory>

namespace tamvo::os {

// What the computer plays, read from the monitor source of the sound server's default sink
// through libpulse (PulseAudio, and PipeWire's pulse server). Each start opens its own
// connection with a libpulse thread of its own; buffers go to the sink on that thread. A change
// of the default sink moves the capture to the new sink's monitor; a stream that dies under a
// running capture is replaced by a new one on the default sink's monitor (sourceChanged), and
// only streams that keep dying before they deliver end the capture (stoppedWithError). The
// monitor carries this application's own playback too.
class PulseSystemAudioCapture final : public SystemAudioCapture {
    Q_OBJECT
public:
    explicit PulseSystemAudioCapture(QObject* parent = nullptr);
    ~PulseSystemAudioCapture() override;

    QCoro::Task<SystemAudioStart> start(double sampleRate, int channelCount, Sink sink) override;
    void stop() override;
    bool isCapturing() const override;
    bool excludesOwnAudio() const override { return false; }

    // The source the running capture reads, for diagnostics; empty when none.
    QString sourceName() const;

    struct Session;

private:
    std::shared_ptr<Session> _session;
};

}  // namespace tamvo::os
