#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace tamvo {

// One in-desk recording: the WAV bytes (or none) and the name the upload gives them.
struct AudioRecordResult {
    std::optional<QByteArray> bytes;
    QString fileName = QStringLiteral("speech.wav");

    bool hasContent() const { return bytes && !bytes->isEmpty(); }
};

// The in-desk voice recorder: the native side records, this object only keeps the flag.
class AppAudioRecorder : public QObject {
    Q_OBJECT
public:
    explicit AppAudioRecorder(QObject* parent = nullptr);

    bool recording() const { return _recording; }

    // A failure leaves the flag as it was and reaches the caller.
    QCoro::Task<bool> start();
    QCoro::Task<AudioRecordResult> stop();
    // Sends nothing when not recording; clears the flag even when the native call fails.
    QCoro::Task<void> cancel();
    // Cancel with every failure ignored.
    QCoro::Task<void> dispose();

private:
    bool _recording = false;
};

// The desk assistant's reply speech player; replies are spoken by the native side, so it holds
// nothing.
class AppSpeechPlayer {
public:
    AppSpeechPlayer() = default;
};

}  // namespace tamvo
