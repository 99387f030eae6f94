#pragma once

#include "os/audio_input.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tamvo::os {

struct SystemAudioError {
    enum class Code { unavailable, notPermitted, startFailed };
    Code code = Code::startFailed;
    QString detail;
    QString description() const;
};

// What start() achieved: a running stream, no source to capture (not an error), or a failure.
struct SystemAudioStart {
    enum class Outcome { started, noSource, failed };
    Outcome outcome = Outcome::failed;
    std::optional<SystemAudioError> error;
};

// What the computer plays (the mix of every application), as a stream of buffers.
class SystemAudioCapture : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const AudioBuffer&)>;

    ~SystemAudioCapture() override;

    // Starts a stream at the requested rate and channel count; buffers go to `sink` on a
    // background thread until stop().
    virtual QCoro::Task<SystemAudioStart> start(double sampleRate, int channelCount, Sink sink) = 0;
    // Stops at once without waiting for the platform to confirm. Safe when stopped.
    virtual void stop() = 0;
    virtual bool isCapturing() const = 0;
    // Whether this application's own playback is left out of the stream.
    virtual bool excludesOwnAudio() const = 0;

signals:
    // The platform ended a running stream, and no other could take its place.
    void stoppedWithError(const QString& description);
    // A running capture reads another source now (the default output changed, or its stream
    // died and a new one took its place); `why` says which, for the log.
    void sourceChanged(const QString& source, const QString& why);
};

}  // namespace tamvo::os
