#pragma once

#include "clock/clock.h"
#include "os/audio_file_writer.h"
#include "os/audio_input.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tamvo::os {
class SystemAudioCapture;
}

namespace tamvo {

// The result of a meeting recording: the microphone file, and the system audio file when it holds
// audio worth sending.
struct MeetingTake {
    QString micPath;
    std::optional<QString> systemPath;
};

// A recording that could not start: a file that could not be created or a microphone that did not
// start.
class DualRecorderError : public std::exception {
public:
    explicit DualRecorderError(QString description);
    const QString& description() const { return _description; }
    const char* what() const noexcept override { return _what.constData(); }

private:
    QString _description;
    QByteArray _what;
};

// Conversion of captured audio to the meeting files' format: 32-bit float, 44.1 kHz, one channel.
namespace AudioMix {

inline constexpr double kMeetingSampleRate = 44100;

// Output frames made from `frames` input frames: the integer part of target ÷ source × frames, at
// least 1; 0 for an invalid source rate.
int capacity(double sourceRate, double targetRate, int frames);

// Downmixes (the mean of all channels) and resamples (linear interpolation) a stream of buffers
// of one format. It keeps its position across buffers, so one converter serves a whole stream.
// Never gives more than capacity() frames for a buffer. Not thread-safe.
class MonoConverter {
public:
    explicit MonoConverter(os::AudioFormat source);
    const os::AudioFormat& source() const { return _source; }
    // None for a buffer of another format, an empty one or an invalid source format.
    std::optional<os::AudioBuffer> convert(const os::AudioBuffer& buffer);

private:
    os::AudioFormat _source;
    double _step = 1;
    // Where the next output frame lies, in input frames from the start of the next buffer; may
    // lie between the previous buffer's last frame (at -1) and the next buffer's first.
    double _position = 0;
    float _last = 0;
};

// The buffer in the meeting format: unchanged when it already is, else through a converter made
// for this buffer alone. None when it cannot be converted.
std::optional<os::AudioBuffer> toMono44100(const os::AudioBuffer& buffer);

}  // namespace AudioMix

// Records a meeting as two files, the microphone and what the computer plays, both mono AAC at
// 44.1 kHz in ".m4a" files, written in fragments that are on disk within a few seconds. Buffers arrive on the microphone's and
// the system capture's threads and touch only the shared sink under its lock; everything else,
// including the observable values and their `changed` signal, lives on the main thread.
class DualAudioRecorder : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::unique_ptr<os::AudioInput> microphone;
        std::unique_ptr<os::SystemAudioCapture> systemAudio;
        std::shared_ptr<os::AudioFileWriter> writer;
        // The folder of the recordings; empty when no private folder can be had. Defaults to
        // defaultFolder().
        std::function<QString()> folder = {};
    };

    static constexpr int micFramesPerBuffer = 2048;
    // A system file at or below this size holds no audio worth sending.
    static constexpr qint64 audioFileThreshold = 8192;
    // How far (in frames at 44.1 kHz) the system track may fall behind the microphone's before
    // silence fills the gap: more than the two streams' delivery jitter on a busy machine, so
    // audio that is only late is never pushed back by silence put in its place.
    static constexpr qint64 systemSlackFrames = 44100;
    static const QString logArea;

    explicit DualAudioRecorder(Services services, QObject* parent = nullptr);
    ~DualAudioRecorder() override;

    // "recordings" in the app's data folder, private to the user (0700): a recording being made
    // outlives a logout, which empties the runtime folder, and a crash. Empty when it cannot be had.
    static QString defaultFolder();
    // Where recordings are made.
    QString recordingFolder() const { return _folder(); }

    bool isRecording() const { return _isRecording; }
    // Whether the system names a default microphone now.
    bool hasMicrophone() const;
    bool isPaused() const { return _isPaused; }
    int64_t durationSeconds() const { return _durationSeconds; }
    float micLevel() const { return _micLevel; }
    float systemLevel() const { return _systemLevel; }
    const QList<double>& bookmarks() const { return _bookmarks; }
    bool systemAudioAvailable() const { return _systemAudioAvailable; }
    // System audio is being captured now: it started and was not lost since.
    bool systemAudioLive() const { return _systemAudioAvailable && !_systemAudioLost; }
    const std::optional<QString>& micPath() const { return _micPath; }
    const std::optional<QString>& systemPath() const { return _systemPath; }

    // Starts both captures into new files. Throws DualRecorderError when a file cannot be created
    // or the microphone does not start; system audio that cannot be captured is logged and the
    // recording goes on without it.
    QCoro::Task<void> startRecording();
    // Stops and closes both files. Throws VoiceRecorderError(notRecording) without a recording.
    MeetingTake stopRecording();
    void pauseRecording();
    void resumeRecording();
    void addBookmark();
    // Deletes the files of the last recording (never the files of a take handed over elsewhere
    // once a new recording started).
    void discardOutputFile();
    // Stops both captures, leaving the files open.
    void stopAndCleanUp();
    // Closes both open files without finishing the recording's bookkeeping (a cancel).
    void dropFiles();
    // True when the file at `path` is larger than audioFileThreshold; false on any error.
    static bool fileHasAudio(const QString& path);
    // Why a write of this recording's audio failed (the first time); none while every write went.
    std::optional<QString> writeError() const;
    // Seconds of the microphone's audio in its file: all of it, unless a write failed.
    int64_t writtenSeconds() const;

    // The microphone device, for tests and diagnostics.
    os::AudioInput& microphone() { return *_microphone; }

signals:
    // Any of the observable values changed.
    void changed();
    // The system audio of a running recording ended and could not be picked up again; the
    // recording goes on with the microphone alone.
    void systemAudioLost(const QString& description);
    // A write of the running recording's audio failed: what follows may not reach its file.
    // Told once per recording, within a second of the failure.
    void writeFailed(const QString& description);

private:
    struct Sink;

    void startMicCapture();
    QCoro::Task<bool> startSystemAudioCapture();
    void startTimer();
    void tick();
    // Tells a failed write the audio threads met, once.
    void checkWrites();
    void setMicLevel(float level);
    void setSystemLevel(float level);
    // Creates a new empty file exclusively, mode 0600; the path, or none.
    static std::optional<QString> createPrivateFile(const QString& path, QString* error);

    std::unique_ptr<os::AudioInput> _microphone;
    std::unique_ptr<os::SystemAudioCapture> _systemAudio;
    std::shared_ptr<os::AudioFileWriter> _writer;
    std::function<QString()> _folder;
    std::shared_ptr<Sink> _sink;
    std::unique_ptr<Timer> _timer;
    std::optional<QString> _micPath;
    std::optional<QString> _systemPath;
    bool _isRecording = false;
    bool _isPaused = false;
    int64_t _durationSeconds = 0;
    float _micLevel = 0;
    float _systemLevel = 0;
    QList<double> _bookmarks;
    bool _systemAudioAvailable = false;
    bool _systemAudioLost = false;
    // Counts starts, so a system capture start that returns after a stop or a newer start is
    // recognised as stale.
    quint64 _startGeneration = 0;
};

}  // namespace tamvo
