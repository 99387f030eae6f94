#include "voice_recorder.h"

#include "capture_log.h"
#include "capture_system_log.h"
#include "desk_chrome.h"

#include "os/audio_input.h"
#include "os/permissions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace tamvo {

namespace {

const QString kRecorderArea = QStringLiteral("recorder");
constexpr auto kSilencePollInterval = std::chrono::milliseconds(50);
constexpr auto kProbeDuration = std::chrono::milliseconds(250);
constexpr int kProbeFrames = 1024;
constexpr float kBandGains[5] = {38, 48, 52, 56, 64};

QString recorderYesNo(bool value) { return value ? QStringLiteral("y") : QStringLiteral("n"); }

void recorderSystemLog(const QString& text) { qCInfo(lcCapture).noquote() << text; }

// The application's desktop file name stands in for a bundle identifier.
QString recorderBundle() {
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString recorderDevice(const os::AudioInput& input) { return input.defaultDeviceName().value_or(QStringLiteral("none")); }

}  // namespace

// --- errors ---------------------------------------------------------------------------------

VoiceRecorderError::VoiceRecorderError(Code code) : VoiceRecorderError(code, description(code)) {}

VoiceRecorderError::VoiceRecorderError(Code code, const QString& description)
    : _code(code), _description(description), _what(description.toUtf8()) {}

QString VoiceRecorderError::description(Code code) {
    switch (code) {
    case Code::microphonePermissionDenied:
        return QStringLiteral("Microphone access is required for voice dictation. Allow the microphone in your "
                              "desktop's sound or privacy settings.");
    case Code::engineStartFailed:
        return QStringLiteral("Couldn't start the microphone. Quit the meeting app if it still holds the mic, then try again.");
    case Code::noInputDevice:
        return QStringLiteral("No microphone is available (device busy or disconnected after a call).");
    case Code::notRecording:
        return QStringLiteral("Not currently recording.");
    case Code::emptyAudio:
        return QStringLiteral("No audio was captured. Try speaking a little longer.");
    }
    return {};
}

// --- the audio thread's link ----------------------------------------------------------------

// Shared by the recorder and every tap it installed. The audio thread posts level updates
// through it; the recorder cuts it in its destructor, under the same lock, so a post never
// reaches a destroyed recorder (posts already queued die with the object).
struct VoiceRecorder::TapLink {
    std::mutex lock;
    VoiceRecorder* recorder = nullptr;
    // Bumped after every rebuild of the input, so configuration changes reported by an input
    // connection that has since been replaced are ignored.
    std::atomic<quint64> engineGeneration{0};

    template <typename F>
    void post(F fn) {
        std::lock_guard guard(lock);
        if (!recorder) return;
        VoiceRecorder* target = recorder;
        QMetaObject::invokeMethod(target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
    }
    void cut() {
        std::lock_guard guard(lock);
        recorder = nullptr;
    }
};

// --- construction ---------------------------------------------------------------------------

VoiceRecorder::VoiceRecorder(std::unique_ptr<os::AudioInput> input, os::Permissions& permissions, QObject* parent)
    : QObject(parent),
      _engine(std::move(input)),
      _permissions(permissions),
      _accumulator(std::make_shared<PCMAccumulator>()),
      _gate(std::make_shared<RecordGate>(_accumulator)),
      _speechDetector(std::make_shared<EnergySpeechDetector>()),
      _tapStats(std::make_shared<TapStats>()),
      _link(std::make_shared<TapLink>()) {
    if (!_engine) throw std::invalid_argument("VoiceRecorder needs an audio input");
    _link->recorder = this;
    // The signal may come from any thread: note which input connection it concerns now, handle it
    // on the main thread later.
    std::weak_ptr<TapLink> weakLink = _link;
    connect(_engine.get(), &os::AudioInput::configurationChanged, _engine.get(), [weakLink] {
        const std::shared_ptr<TapLink> link = weakLink.lock();
        if (!link) return;
        const quint64 generation = link->engineGeneration.load();
        link->post([generation](VoiceRecorder& recorder) { recorder.handleConfigurationChange(generation); });
    }, Qt::DirectConnection);
}

VoiceRecorder::~VoiceRecorder() {
    _link->cut();
    cancelSilencePolling();
    _engine->stop();
}

// --- observable properties ------------------------------------------------------------------

void VoiceRecorder::setLevel(float value) {
    if (value == _level) return;
    _level = value;
    emit levelChanged();
}

void VoiceRecorder::setDisplayLevel(float value) {
    if (value == _displayLevel) return;
    _displayLevel = value;
    emit displayLevelChanged();
}

void VoiceRecorder::setAudioBands(const AudioBands& value) {
    if (value == _audioBands) return;
    _audioBands = value;
    emit audioBandsChanged();
}

void VoiceRecorder::setIsRecording(bool value) {
    if (value == _isRecording) return;
    _isRecording = value;
    emit isRecordingChanged();
}

void VoiceRecorder::setHasDetectedSpeech(bool value) {
    if (value == _hasDetectedSpeech) return;
    _hasDetectedSpeech = value;
    emit hasDetectedSpeechChanged();
}

void VoiceRecorder::setSilenceDuration(double value) {
    if (value == _silenceDuration) return;
    _silenceDuration = value;
    emit silenceDurationChanged();
}

void VoiceRecorder::setIsCommittedRecording(bool value) {
    if (value == _isCommittedRecording) return;
    _isCommittedRecording = value;
    emit isCommittedRecordingChanged();
}

// --- a take ---------------------------------------------------------------------------------

void VoiceRecorder::start(bool commitImmediately) {
    _commitImmediately = commitImmediately;
    setIsCommittedRecording(commitImmediately);

    const bool running = _engine->isRunning();
    if (_isRecording || running || _wasInterrupted) {
        recorderSystemLog(QStringLiteral("VoiceRecorder: recovering before start (recording=%1 running=%2 interrupted=%3)")
                              .arg(recorderYesNo(_isRecording), recorderYesNo(running), recorderYesNo(_wasInterrupted)));
        hardResetEngine(QStringLiteral("pre-start recovery"));
    }
    _salvagedPCM.reset();
    _wasInterrupted = false;
    installTapAndStart();
}

void VoiceRecorder::installTapAndStart() {
    _boundInput = true;
    const os::AudioFormat format = _engine->inputFormat();
    if (format.isValid()) {
        installTapAndStartWithFormat(format);
        return;
    }
    hardResetEngine(QStringLiteral("no input format"));
    const os::AudioFormat rebuilt = _engine->inputFormat();
    if (!rebuilt.isValid()) throw VoiceRecorderError(VoiceRecorderError::Code::noInputDevice);
    installTapAndStartWithFormat(rebuilt);
}

void VoiceRecorder::prepareTake() {
    resetMeters();
    _tapStats->zero();
    _gate->reset(_commitImmediately);
    setIsCommittedRecording(_commitImmediately);
    _boundInput = true;
}

void VoiceRecorder::installTapAndStartWithFormat(const os::AudioFormat& format) {
    prepareTake();
    const os::AudioFormat current = _engine->inputFormat();
    const os::AudioFormat logFormat = current.sampleRate > 0 ? current : format;

    const std::optional<os::AudioInputError> failure = _engine->start(tapFrames, makeTap());
    if (!failure) {
        setIsRecording(true);
        startSilencePolling();
        logStart(logFormat, false);
        _awaitingFirstBuffer = clock().monotonic();
        return;
    }
    _engine->stop();
    CaptureLog::write(CaptureLog::line(QStringLiteral("E"), kRecorderArea, QStringLiteral("engine.start failed"),
                                       {{QStringLiteral("err"), failure->description()}}));
    hardResetEngine(QStringLiteral("start failure"));
    startFreshAfterRebuild();
}

void VoiceRecorder::startFreshAfterRebuild() {
    _boundInput = true;
    const os::AudioFormat format = _engine->inputFormat();
    if (!format.isValid()) throw VoiceRecorderError(VoiceRecorderError::Code::noInputDevice);
    prepareTake();
    const std::optional<os::AudioInputError> failure = _engine->start(tapFrames, makeTap());
    if (failure) {
        // Nothing is left listening; the caller shows the input's own reason.
        _engine->stop();
        throw VoiceRecorderError(VoiceRecorderError::Code::engineStartFailed, failure->description());
    }
    setIsRecording(true);
    startSilencePolling();
    logStart(format, true);
}

std::function<void(const os::AudioBuffer&)> VoiceRecorder::makeTap() {
    // The tap holds what it feeds strongly and the recorder only through the link. The chunk
    // callback and the clock are the ones of this moment: changes apply from the next take.
    const quint64 take = ++_take;
    return [stats = _tapStats, gate = _gate, detector = _speechDetector, link = _link, chunk = onPCMChunk,
            time = &clock(), take](const os::AudioBuffer& buffer) {
        const std::optional<QByteArray> pcm = extractInt16Mono16k(buffer);
        stats->note(buffer, pcm.has_value());
        float level;
        if (pcm) {
            gate->ingest(*pcm);
            if (chunk) chunk(*pcm);
            level = rmsInt16(*pcm);
        } else {
            level = rms(buffer);
        }
        const AudioBands bands = compute5Bands(buffer, pcm ? &*pcm : nullptr);
        const SpeechFrame frame = detector->push(level, time->monotonic());
        link->post([take, level, bands, frame](VoiceRecorder& recorder) {
            if (recorder._take == take) recorder.updateLevel(level, bands, frame);
        });
    };
}

QByteArray VoiceRecorder::stop() {
    const bool wasLive = _isRecording || _engine->isRunning();
    cancelSilencePolling();
    // The tap goes first, so no chunk lands after the take is collected.
    if (wasLive) _engine->stop();
    setIsRecording(false);
    setLevel(0);
    setDisplayLevel(0);
    _levelSmoothed = 0;
    _displaySmoothed = 0;
    _wasInterrupted = false;

    if (std::optional<QByteArray> wav = takePCMAsWAV()) return *std::move(wav);
    if (!wasLive) {
        hardResetEngine(QStringLiteral("stop while idle"));
        throw VoiceRecorderError(VoiceRecorderError::Code::notRecording);
    }
    throw VoiceRecorderError(VoiceRecorderError::Code::emptyAudio);
}

std::optional<QByteArray> VoiceRecorder::takePCMAsWAV() {
    QByteArray pcm = _accumulator->takeAll();
    if (pcm.isEmpty()) {
        if (!_salvagedPCM || _salvagedPCM->isEmpty()) return std::nullopt;
        pcm = *_salvagedPCM;
    }
    _salvagedPCM.reset();

    const qsizetype n = pcm.size();
    if (n < minimumPCMBytes) {
        recorderSystemLog(QStringLiteral("VoiceRecorder: PCM too small (%1 bytes)").arg(n));
        return std::nullopt;
    }
    const int64_t durationMs = static_cast<int64_t>(n) * 1000 / kTakeBytesPerSecond;
    const int peak = peakAbsInt16(pcm);
    const TapStats::Snapshot tap = _tapStats->snapshot();
    _lastDiagnostics = RecorderDiagnostics{n, durationMs, peak, _hasDetectedSpeech, tap};

    CaptureLog::info(kRecorderArea, QStringLiteral("wav"),
                     {{QStringLiteral("pcm"), static_cast<int64_t>(n)},
                      {QStringLiteral("ms"), durationMs},
                      {QStringLiteral("peak"), peak},
                      {QStringLiteral("speech"), _hasDetectedSpeech},
                      {QStringLiteral("bufs"), tap.buffers},
                      {QStringLiteral("empty"), tap.emptyExtracts},
                      {QStringLiteral("rmsMax"), QString::asprintf("%.5f", static_cast<double>(tap.rmsMax))},
                      {QStringLiteral("inPeak"), QString::asprintf("%.5f", static_cast<double>(tap.inputAbsMax))},
                      {QStringLiteral("vad"), QString::asprintf("%.2f", _lastSpeechFrame ? static_cast<double>(_lastSpeechFrame->probability) : 0.0)},
                      {QStringLiteral("snr"), QString::asprintf("%.1f", _lastSpeechFrame ? static_cast<double>(_lastSpeechFrame->snr) : 0.0)},
                      {QStringLiteral("silenceMs"), static_cast<int64_t>(std::llround(_silenceDuration * 1000))},
                      {QStringLiteral("sr"), tap.sampleRate},
                      {QStringLiteral("ch"), tap.channels},
                      {QStringLiteral("fmt"), tap.commonFormat}});
    if (peak == 0) {
        CaptureLog::write(CaptureLog::line(
            QStringLiteral("E"), kRecorderArea, QStringLiteral("silent-wav"),
            {{QStringLiteral("hint"), QStringLiteral("tap produced zeros — mic permission, exclusive device, or tap format")},
             {QStringLiteral("device"), recorderDevice(*_engine)}}));
    }
    return makeWAV(pcm, kTakeSampleRate, 1);
}

void VoiceRecorder::hardResetEngine(const QString& reason) {
    cancelSilencePolling();

    // Collected before the tap goes; a chunk that slips in between is cleared by the gate reset.
    const QByteArray taken = _accumulator->takeAll();
    if ((!_salvagedPCM || _salvagedPCM->isEmpty()) && !taken.isEmpty()) _salvagedPCM = taken;

    if (_boundInput) {
        _engine->stop();
        _boundInput = false;
    }
    if (_engine->isRunning()) _engine->stop();
    _engine->rebuild();
    // After the rebuild: a change the rebuild itself reports concerns the connection just dropped.
    ++_link->engineGeneration;

    setIsRecording(false);
    setLevel(0);
    setDisplayLevel(0);
    _levelSmoothed = 0;
    _displaySmoothed = 0;
    _gate->reset(true);
    setHasDetectedSpeech(false);
    setSilenceDuration(0);
    _lastSpeechAt.reset();
    _lastSpeechFrame.reset();
    _speechDetector->reset();
    setIsCommittedRecording(false);

    recorderSystemLog(QStringLiteral("VoiceRecorder: hard reset (%1)").arg(reason));
    CaptureLog::info(kRecorderArea, QStringLiteral("hard-reset"), {{QStringLiteral("reason"), reason}});
}

void VoiceRecorder::handleConfigurationChange(quint64 engineGeneration) {
    if (engineGeneration != _link->engineGeneration.load()) return;
    recorderSystemLog(QStringLiteral("VoiceRecorder: audio input configuration change (recording=%1 running=%2)")
                          .arg(recorderYesNo(_isRecording), recorderYesNo(_engine->isRunning())));
    if (_isRecording) {
        _wasInterrupted = true;
        hardResetEngine(QStringLiteral("config change mid-record"));
        const QPointer<VoiceRecorder> self(this);
        if (onInterrupted) onInterrupted();
        if (self) emit interrupted();
        return;
    }
    hardResetEngine(QStringLiteral("config change idle"));
}

void VoiceRecorder::recoverAfterDeviceChange() {
    const bool running = _engine->isRunning();
    if (_isRecording) {
        CaptureLog::info(kRecorderArea, QStringLiteral("recover-skip-live"),
                         {{QStringLiteral("running"), running}, {QStringLiteral("interrupted"), _wasInterrupted}});
        return;
    }
    if (running || _wasInterrupted) {
        recorderSystemLog(QStringLiteral("VoiceRecorder: recoverAfterDeviceChange"));
        hardResetEngine(QStringLiteral("device recovery"));
    }
}

void VoiceRecorder::logStart(const os::AudioFormat& format, bool rebuilt) {
    const os::MicrophoneAuthorization status = _permissions.microphoneAuthorization();
    QString mic = QStringLiteral("undetermined");
    if (status == os::MicrophoneAuthorization::authorized || status == os::MicrophoneAuthorization::denied ||
        status == os::MicrophoneAuthorization::restricted)
        mic = authorizationText(status);
    // Buffers always reach the tap one vector per channel.
    CaptureLog::info(kRecorderArea, rebuilt ? QStringLiteral("started-rebuild") : QStringLiteral("started"),
                     {{QStringLiteral("sr"), wholeSampleRate(format.sampleRate)},
                      {QStringLiteral("ch"), format.channelCount},
                      {QStringLiteral("fmt"), commonFormatCode(format.sampleFormat)},
                      {QStringLiteral("interleaved"), false},
                      {QStringLiteral("device"), recorderDevice(*_engine)},
                      {QStringLiteral("mic"), mic}});
}

// --- meters and speech ----------------------------------------------------------------------

void VoiceRecorder::resetMeters() {
    setLevel(0);
    setDisplayLevel(0);
    setAudioBands(AudioBands{});
    _smoothedBands = AudioBands{};
    _levelSmoothed = 0;
    _displaySmoothed = 0;
    _noiseFloor = 0.002f;
    setHasDetectedSpeech(false);
    setSilenceDuration(0);
    _lastSpeechAt.reset();
    _lastSpeechFrame.reset();
    _speechDetector->reset();
    setIsCommittedRecording(_commitImmediately);
}

void VoiceRecorder::updateLevel(float rms, const AudioBands& rawBands, const SpeechFrame& speech) {
    if (!_isRecording) return;
    // How long the input took to deliver after the take started: what a user says before that is
    // not in the take.
    if (_awaitingFirstBuffer) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock().monotonic() - *_awaitingFirstBuffer);
        recorderSystemLog(QStringLiteral("VoiceRecorder: input flowing after %1 ms").arg(waited.count()));
        _awaitingFirstBuffer.reset();
    }
    _lastSpeechFrame = speech;

    float floor = _noiseFloor;
    if (1.35f * floor > rms) floor = 0.98f * floor + 0.02f * rms;
    floor = std::clamp(floor, 0.0004f, 0.04f);
    _noiseFloor = floor;

    const float gated = std::max(rms - 1.15f * floor, 0.0f);
    _levelSmoothed += (gated - _levelSmoothed) * (_levelSmoothed < gated ? 0.45f : 0.12f);
    setLevel(std::min(_levelSmoothed * 6.0f, 1.0f));

    const float target = 1.0f - std::exp(-55.0f * gated);
    _displaySmoothed += (target - _displaySmoothed) * (_displaySmoothed < target ? 0.55f : 0.18f);
    setDisplayLevel(std::clamp(_displaySmoothed, 0.0f, 1.0f));

    AudioBands published{};
    for (size_t i = 0; i < published.size(); ++i) {
        const float t = std::min(1.0f - std::exp(-kBandGains[i] * std::max(rawBands[i] - 0.8f * floor, 0.0f)), 1.0f);
        float s = _smoothedBands[i];
        s += (t - s) * (s < t ? 0.65f : 0.2f);
        if (gated <= 0.0002f) s *= 0.75f;
        _smoothedBands[i] = s;
        published[i] = std::clamp(s, 0.0f, 1.0f);
    }
    setAudioBands(published);

    if (speech.speaking) {
        const bool wasSpeech = _hasDetectedSpeech;
        setHasDetectedSpeech(true);
        _lastSpeechAt = clock().monotonic();
        setSilenceDuration(0);
        if (!wasSpeech && !_commitImmediately && _gate->commit()) {
            setIsCommittedRecording(true);
            if (onSpeechDetected) onSpeechDetected();
        }
    }
}

void VoiceRecorder::startSilencePolling() {
    cancelSilencePolling();
    SleepCanceller cancel;
    _silencePollTask = cancel;
    pollSilence(QPointer<VoiceRecorder>(this), cancel);
}

void VoiceRecorder::cancelSilencePolling() {
    if (_silencePollTask) _silencePollTask->cancel();
    _silencePollTask.reset();
}

QCoro::Task<void> VoiceRecorder::pollSilence(QPointer<VoiceRecorder> self, SleepCanceller cancel) {
    while (!cancel.isCancelled()) {
        SleepOutcome outcome;
        try {
            outcome = co_await clock().sleepFor(kSilencePollInterval, cancel);
        } catch (const ClockGone&) {
            co_return;
        }
        if (outcome == SleepOutcome::Cancelled) co_return;
        if (!self || !self->_isRecording) co_return;

        if (!self->_engine->isRunning()) {
            recorderSystemLog(QStringLiteral("VoiceRecorder: engine stopped under us — marking interrupted"));
            self->_wasInterrupted = true;
            self->hardResetEngine(QStringLiteral("engine died mid-session"));
            if (self->onInterrupted) self->onInterrupted();
            if (self) emit self->interrupted();
            co_return;
        }
        if (self->_hasDetectedSpeech && self->_lastSpeechAt) {
            const auto since = clock().monotonic() - *self->_lastSpeechAt;
            self->setSilenceDuration(std::chrono::duration<double>(since).count());
        }
    }
}

// --- microphone permission ------------------------------------------------------------------

QString VoiceRecorder::authorizationText(os::MicrophoneAuthorization status) {
    switch (status) {
    case os::MicrophoneAuthorization::notDetermined: return QStringLiteral("undetermined");
    case os::MicrophoneAuthorization::restricted: return QStringLiteral("restricted");
    case os::MicrophoneAuthorization::denied: return QStringLiteral("denied");
    case os::MicrophoneAuthorization::authorized: return QStringLiteral("authorized");
    }
    return QStringLiteral("unknown");
}

bool VoiceRecorder::hasInputDevice() const { return _engine->defaultDeviceName().has_value(); }

QCoro::Task<void> VoiceRecorder::ensureMicrophoneReady() {
    const os::MicrophoneAuthorization app = _permissions.microphoneAuthorization();
    const os::MicrophoneAuthorization capture = _permissions.microphoneAuthorization();
    CaptureLog::info(kRecorderArea, QStringLiteral("mic-preflight"),
                     {{QStringLiteral("app"), authorizationText(app)},
                      {QStringLiteral("capture"), authorizationText(capture)},
                      {QStringLiteral("bundle"), recorderBundle()},
                      {QStringLiteral("device"), recorderDevice(*_engine)}});
    if (app != os::MicrophoneAuthorization::authorized) {
        DeskChrome::showDesk();
        throw VoiceRecorderError(VoiceRecorderError::Code::microphonePermissionDenied);
    }
    co_return;
}

// `permissions` is one of the process's OS facilities, which outlive every request.
QCoro::Task<bool> VoiceRecorder::requestMicrophonePermission(os::Permissions& permissions,
                                                             std::function<std::unique_ptr<os::AudioInput>()> makeInput) {
    const os::MicrophoneAuthorization status = permissions.microphoneAuthorization();
    if (status == os::MicrophoneAuthorization::restricted || status == os::MicrophoneAuthorization::denied) co_return false;
    if (status == os::MicrophoneAuthorization::authorized) co_return true;

    const bool granted = co_await permissions.requestMicrophoneAccess();
    if (!granted) {
        CaptureLog::info(kRecorderArea, QStringLiteral("mic-request"),
                         {{QStringLiteral("granted"), false},
                          {QStringLiteral("after"), authorizationText(permissions.microphoneAuthorization())},
                          {QStringLiteral("bundle"), recorderBundle()}});
        co_return false;
    }
    co_await probeInputDevice(std::move(makeInput));
    CaptureLog::info(kRecorderArea, QStringLiteral("mic-request"),
                     {{QStringLiteral("granted"), true},
                      {QStringLiteral("after"), authorizationText(permissions.microphoneAuthorization())},
                      {QStringLiteral("bundle"), recorderBundle()}});
    co_return true;
}

// Brings the device up once after the first grant. Never fails: a refusal only goes to the
// system log.
QCoro::Task<void> VoiceRecorder::probeInputDevice(std::function<std::unique_ptr<os::AudioInput>()> makeInput) {
    if (!makeInput) co_return;
    const std::unique_ptr<os::AudioInput> input = makeInput();
    if (!input || !input->inputFormat().isValid()) co_return;
    if (const std::optional<os::AudioInputError> failure = input->start(kProbeFrames, [](const os::AudioBuffer&) {})) {
        recorderSystemLog(QStringLiteral("VoiceRecorder: probe input failed %1").arg(failure->description()));
    } else {
        try {
            co_await clock().sleepFor(kProbeDuration);
        } catch (const ClockGone&) {
            // The process is going down; the probe has done what it could.
        }
    }
    input->stop();
}

void VoiceRecorder::openMicrophoneSettings(os::Permissions& permissions) {
    // The desktop has one place for this at most; when it has none there is nothing else to try.
    permissions.openPrivacySettings(os::PrivacyPane::microphone);
}

}  // namespace tamvo
