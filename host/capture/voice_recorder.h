#pragma once

#include "audio_measures.h"
#include "pcm_take.h"
#include "speech_detector.h"

#include "clock/clock.h"
#include "os/audio_input.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tamvo::os {
class Permissions;
enum class MicrophoneAuthorization;
}  // namespace tamvo::os

namespace tamvo {

// Why the microphone recorder could not start or stop; the description reaches the user.
class VoiceRecorderError : public std::exception {
public:
    enum class Code { microphonePermissionDenied, engineStartFailed, noInputDevice, notRecording, emptyAudio };

    explicit VoiceRecorderError(Code code);
    // The audio engine's own refusal to start, passed on with its own description.
    VoiceRecorderError(Code code, const QString& description);
    Code code() const { return _code; }
    QString description() const { return _description; }
    static QString description(Code code);
    const char* what() const noexcept override { return _what.constData(); }

private:
    Code _code;
    QString _description;
    QByteArray _what;
};

// The microphone recorder: one take at a time from the default input device, converted to 16 kHz
// mono 16-bit PCM and handed back by stop() as a WAV image. It publishes live meters (levels, five
// bands, the speech flag, the time since the last speech) and recovers its input after device
// changes, interruptions and failed starts. Every operation and every observable change happens
// on the main thread; the audio thread only converts, counts, gates and detects.
class VoiceRecorder : public QObject {
    Q_OBJECT
public:
    // The tap's requested buffer length.
    static constexpr int tapFrames = 2048;
    // Below this many bytes (50 ms) a take yields no WAV.
    static constexpr qsizetype minimumPCMBytes = 1601;

    VoiceRecorder(std::unique_ptr<os::AudioInput> input, os::Permissions& permissions, QObject* parent = nullptr);
    ~VoiceRecorder() override;

    // Starts a take. With `commitImmediately` every sample enters the take from the first buffer;
    // without, the take begins 1.2 s before the first detected speech. Throws VoiceRecorderError.
    void start(bool commitImmediately);
    // Ends the take and returns its WAV; throws emptyAudio (a live take without usable audio) or
    // notRecording (nothing was live or salvaged).
    QByteArray stop();
    // The accumulated, else the salvaged, PCM as a WAV; none below 1601 bytes.
    std::optional<QByteArray> takePCMAsWAV();
    // Tears the input down, replaces it with a fresh connection and clears the take's live state.
    // The take's audio is kept as salvage when there is none yet.
    void hardResetEngine(const QString& reason);
    // Rebuilds a stale input unless a take is live.
    void recoverAfterDeviceChange();
    // The permission check before a take; brings up the desk and throws microphonePermissionDenied
    // when access is not granted. Never prompts.
    QCoro::Task<void> ensureMicrophoneReady();

    // One tap buffer's measures, on the main thread: meters, speech state and the gate's commit.
    void updateLevel(float rms, const AudioBands& rawBands, const SpeechFrame& speech);

    float level() const { return _level; }
    float displayLevel() const { return _displayLevel; }
    const AudioBands& audioBands() const { return _audioBands; }
    bool isRecording() const { return _isRecording; }
    // Whether the system names a default input device now.
    bool hasInputDevice() const;
    bool hasDetectedSpeech() const { return _hasDetectedSpeech; }
    double silenceDuration() const { return _silenceDuration; }
    bool isCommittedRecording() const { return _isCommittedRecording; }
    bool wasInterrupted() const { return _wasInterrupted; }
    const std::optional<RecorderDiagnostics>& lastDiagnostics() const { return _lastDiagnostics; }
    // The meters' own noise floor (not the detector's).
    float noiseFloor() const { return _noiseFloor; }

    // Called on the main thread after a configuration change or a dead input cut the take, right
    // before interrupted() is emitted.
    std::function<void()> onInterrupted;
    // Called on the main thread when a gated take commits on its first speech.
    std::function<void()> onSpeechDetected;
    // Every converted chunk, on the audio thread. Read when a take starts: a change applies from
    // the next take.
    std::function<void(const QByteArray&)> onPCMChunk;

    // Asks for microphone access when it is not decided yet; after a grant, brings the input up
    // once with a short probe through `makeInput` (which may be empty: no probe). True when granted.
    static QCoro::Task<bool> requestMicrophonePermission(os::Permissions& permissions,
                                                         std::function<std::unique_ptr<os::AudioInput>()> makeInput);
    // Opens the desktop's microphone settings, where it has any.
    static void openMicrophoneSettings(os::Permissions& permissions);
    // "undetermined", "restricted", "denied", "authorized", or "unknown".
    static QString authorizationText(os::MicrophoneAuthorization status);

signals:
    void levelChanged();
    void displayLevelChanged();
    void audioBandsChanged();
    void isRecordingChanged();
    void hasDetectedSpeechChanged();
    void silenceDurationChanged();
    void isCommittedRecordingChanged();
    // A configuration change or a dead input cut the take. Every engine that shares the recorder
    // may listen; each decides whether the take was its own.
    void interrupted();

private:
    struct TapLink;

    void installTapAndStart();
    void installTapAndStartWithFormat(const os::AudioFormat& format);
    void startFreshAfterRebuild();
    // Meters, tap counters and gate back to the start of a take.
    void prepareTake();
    void resetMeters();
    void handleConfigurationChange(quint64 engineGeneration);
    void logStart(const os::AudioFormat& format, bool rebuilt);
    void startSilencePolling();
    void cancelSilencePolling();
    static QCoro::Task<void> pollSilence(QPointer<VoiceRecorder> self, SleepCanceller cancel);
    static QCoro::Task<void> probeInputDevice(std::function<std::unique_ptr<os::AudioInput>()> makeInput);
    std::function<void(const os::AudioBuffer&)> makeTap();

    void setLevel(float value);
    void setDisplayLevel(float value);
    void setAudioBands(const AudioBands& value);
    void setIsRecording(bool value);
    void setHasDetectedSpeech(bool value);
    void setSilenceDuration(double value);
    void setIsCommittedRecording(bool value);

    float _level = 0;
    float _displayLevel = 0;
    AudioBands _audioBands{};
    bool _isRecording = false;
    bool _hasDetectedSpeech = false;
    double _silenceDuration = 0;
    bool _isCommittedRecording = false;

    std::unique_ptr<os::AudioInput> _engine;
    os::Permissions& _permissions;
    bool _boundInput = false;
    const std::shared_ptr<PCMAccumulator> _accumulator;
    const std::shared_ptr<RecordGate> _gate;
    bool _commitImmediately = true;
    float _levelSmoothed = 0;
    float _displaySmoothed = 0;
    AudioBands _smoothedBands{};
    float _noiseFloor = 0.002f;
    std::optional<std::chrono::nanoseconds> _lastSpeechAt;
    std::optional<SpeechFrame> _lastSpeechFrame;
    const std::shared_ptr<EnergySpeechDetector> _speechDetector;
    std::optional<SleepCanceller> _silencePollTask;
    bool _wasInterrupted = false;
    std::optional<QByteArray> _salvagedPCM;
    std::optional<RecorderDiagnostics> _lastDiagnostics;
    const std::shared_ptr<TapStats> _tapStats;
    // The audio thread's way back to this object; cut when it is destroyed.
    const std::shared_ptr<TapLink> _link;
    // Counts tap installations; level updates of an earlier one are dropped.
    quint64 _take = 0;
    // When the running take's input was started, until its first buffer arrives.
    std::optional<std::chrono::nanoseconds> _awaitingFirstBuffer;
};

}  // namespace tamvo
