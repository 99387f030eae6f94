#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tamvo {
class Timer;
}

namespace tamvo::backend {

// Speech to text with PocketSphinx and reply speech with espeak-ng, each run as a child process
// when its Debian package is installed. Without them, transcription fails with a clear message
// and replies carry no audio.
class Speech : public QObject {
    Q_OBJECT
public:
    struct Result {
        std::optional<QString> text;
        QString error;
    };
    using Done = std::function<void(Result)>;
    using AudioDone = std::function<void(std::optional<QByteArray> wav)>;

    // Empty paths mean "look the tools up on PATH"; a path that does not exist disables the tool.
    Speech(QString scratchDir, QString recognizerPath = {}, QString synthesizerPath = {}, QObject* parent = nullptr);
    ~Speech() override;

    bool canTranscribe() const { return !_recognizer.isEmpty(); }
    bool canSpeak() const { return !_synthesizer.isEmpty(); }

    // `wav` must be 16 kHz mono 16-bit PCM; `done` runs later on the event loop, exactly once.
    void transcribe(const QByteArray& wav, Done done);
    // The same for the WAV file at `path`, which stays where it is until `done` has run.
    void transcribeFile(const QString& path, Done done);
    // Every transcription waits this long before it starts: a server made slow, for tests.
    void setDelay(std::chrono::milliseconds delay) { _delay = delay; }
    void synthesize(const QString& text, AudioDone done);

    // Checks the WAV header; empty when it is usable, else the reason.
    static QString checkWav(const QByteArray& wav);
    // A WAV file around raw 16 kHz mono s16le samples.
    static QByteArray wavFromPcm(const QByteArray& pcm);

private:
    QString _scratchDir;
    QString _recognizer;
    QString _synthesizer;
    std::chrono::milliseconds _delay{0};
    // Transcriptions waiting for the delay to pass.
    std::map<quint64, std::unique_ptr<Timer>> _waiting;
    quint64 _delays = 0;
};

}  // namespace tamvo::backend
