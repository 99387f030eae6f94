#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tamvo {

// Why the microphone recorder could not start or stop; the description reaches the user.
class VoiceRecorderError : public std::exception {
public:
    enum class Code { microphonePermissionDenied, engineStartFailed, noInputDevice, notRecording, emptyAudio };

    explicit VoiceRecorderError(Code code);
    Code code() const { return _code; }
    QString description() const;
    static QString description(Code code);
    const char* what() const noexcept override { return _what.constData(); }

private:
    Code _code;
    QByteArray _what;
};

// A microphone take: start, then stop for a 16 kHz mono 16-bit WAV. Main thread only.
class VoiceRecorder {
public:
    virtual ~VoiceRecorder();

    // Throws VoiceRecorderError. With `commitImmediately` the take keeps audio from the first buffer.
    virtual void start(bool commitImmediately) = 0;
    // The take as a WAV file; throws VoiceRecorderError (emptyAudio, notRecording).
    virtual QByteArray stop() = 0;
    // Tears the audio engine down and starts afresh; `reason` goes to the log.
    virtual void hardResetEngine(const QString& reason) = 0;
    virtual bool isRecording() const = 0;
};

}  // namespace tamvo
