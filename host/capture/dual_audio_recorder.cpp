#include "dual_audio_recorder.h"

#include "audio_measures.h"
#include "capture_log.h"
#include "voice_recorder.h"

#include "os/standard_dirs.h"
#include "os/system_audio_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tamvo {

using namespace std::chrono_literals;

const QString DualAudioRecorder::logArea = QStringLiteral("meeting-recorder");

DualRecorderError::DualRecorderError(QString description)
    : _description(std::move(description)), _what(_description.toUtf8()) {}

// ---- AudioMix ------------------------------------------------------------------------------

namespace AudioMix {

int capacity(double sourceRate, double targetRate, int frames) {
    if (!(sourceRate > 0) || !(targetRate > 0) || frames <= 0) return 0;
    const double exact = std::floor(targetRate / sourceRate * static_cast<double>(frames));
    if (!std::isfinite(exact) || exact >= 4294967296.0) return 0;
    return std::max(1, static_cast<int>(std::min(exact, 2147483647.0)));
}

MonoConverter::MonoConverter(os::AudioFormat source) : _source(source) {
    if (source.isValid()) _step = source.sampleRate / kMeetingSampleRate;
}

std::optional<os::AudioBuffer> MonoConverter::convert(const os::AudioBuffer& buffer) {
    if (!_source.isValid() || !(buffer.format == _source)) return std::nullopt;
    const int frames = buffer.frameLength();
    if (frames <= 0) return std::nullopt;

    // The mean of all channels.
    std::vector<float> mono(static_cast<size_t>(frames), 0.0f);
    const int channels = _source.channelCount;
    if (_source.sampleFormat == os::SampleFormat::float32) {
        if (static_cast<int>(buffer.floatChannels.size()) < channels) return std::nullopt;
        for (int c = 0; c < channels; ++c) {
            const std::vector<float>& samples = buffer.floatChannels[static_cast<size_t>(c)];
            if (static_cast<int>(samples.size()) < frames) return std::nullopt;
            for (int i = 0; i < frames; ++i) mono[static_cast<size_t>(i)] += samples[static_cast<size_t>(i)];
        }
    } else {
        if (static_cast<int>(buffer.int16Channels.size()) < channels) return std::nullopt;
        for (int c = 0; c < channels; ++c) {
            const std::vector<qint16>& samples = buffer.int16Channels[static_cast<size_t>(c)];
            if (static_cast<int>(samples.size()) < frames) return std::nullopt;
            for (int i = 0; i < frames; ++i)
                mono[static_cast<size_t>(i)] += static_cast<float>(samples[static_cast<size_t>(i)]) / 32768.0f;
        }
    }
    if (channels > 1)
        for (float& sample : mono) sample /= static_cast<float>(channels);

    const int limit = capacity(_source.sampleRate, kMeetingSampleRate, frames);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(limit));
    double position = _position;
    const double lastIndex = static_cast<double>(frames - 1);
    while (position <= lastIndex) {
        const double base = std::floor(position);
        const auto index = static_cast<int>(base);
        const double fraction = position - base;
        const float x0 = index < 0 ? _last : mono[static_cast<size_t>(index)];
        const float x1 = fraction == 0.0 || index + 1 > frames - 1 ? x0 : mono[static_cast<size_t>(index + 1)];
        // A frame beyond the capacity is skipped, never postponed, so the timing does not drift.
        if (static_cast<int>(out.size()) < limit)
            out.push_back(static_cast<float>(x0 + (x1 - x0) * fraction));
        position += _step;
    }
    _position = position - static_cast<double>(frames);
    _last = mono.back();
    if (out.empty()) return std::nullopt;
    return os::AudioBuffer::fromFloat(kMeetingSampleRate, 1, out);
}

std::optional<os::AudioBuffer> toMono44100(const os::AudioBuffer& buffer) {
    const os::AudioFormat target{kMeetingSampleRate, 1, os::SampleFormat::float32};
    if (buffer.format == target) {
        if (buffer.frameLength() <= 0) return std::nullopt;
        return buffer;
    }
    MonoConverter converter(buffer.format);
    return converter.convert(buffer);
}

}  // namespace AudioMix

// ---- the shared sink -----------------------------------------------------------------------

struct DualAudioRecorder::Sink {
    std::mutex lock;
    std::unique_ptr<os::AudioFile> micFile;
    std::unique_ptr<os::AudioFile> systemFile;
    bool capturing = false;
    bool paused = false;
    bool writeFailed = false;
    // What the first failed write said, and whether the main thread has heard of it.
    QString writeError;
    bool failureTold = false;
    // Frames written to each file in this recording. The microphone's count is the recording's
    // time line: the sound server hands over what the computer plays only while something keeps
    // its output running, and a monitor stream's first data may come a block (up to two seconds)
    // late, so the system track is held to the microphone's with silence.
    qint64 micFrames = 0;
    qint64 systemFrames = 0;

    // Whether buffers are written now.
    bool open() {
        std::lock_guard guard(lock);
        return capturing && !paused;
    }

    // A new recording: nothing written yet.
    void reset() {
        std::lock_guard guard(lock);
        writeFailed = false;
        writeError.clear();
        failureTold = false;
        micFrames = 0;
        systemFrames = 0;
    }

    void writeMic(const os::AudioBuffer& buffer) {
        std::lock_guard guard(lock);
        if (!capturing || paused) return;
        if (writeTo(micFile, buffer)) micFrames += buffer.frameLength();
    }

    // A system buffer that would end more than systemSlackFrames behind the microphone comes after
    // the silence that catches it up.
    void writeSystem(const os::AudioBuffer& buffer) {
        std::lock_guard guard(lock);
        if (!capturing || paused || !systemFile) return;
        const qint64 behind = micFrames - systemFrames - buffer.frameLength();
        if (behind > systemSlackFrames) writeSilence(behind);
        if (writeTo(systemFile, buffer)) systemFrames += buffer.frameLength();
    }

    // Finishes and closes both files; a file that cannot be finished counts as a failed write. A
    // system track that holds audio ends with the microphone's.
    void close() {
        std::lock_guard guard(lock);
        if (systemFile && systemFrames > 0 && micFrames > systemFrames) writeSilence(micFrames - systemFrames);
        for (std::unique_ptr<os::AudioFile>* file : {&micFile, &systemFile}) {
            if (!*file) continue;
            const std::optional<os::AudioFileError> error = (*file)->finish();
            if (error) failed(*error);
            file->reset();
        }
    }

private:
    // Under the lock.
    bool writeTo(const std::unique_ptr<os::AudioFile>& file, const os::AudioBuffer& buffer) {
        if (!file) return false;
        const std::optional<os::AudioFileError> error = file->write(buffer);
        if (error) failed(*error);
        return !error;
    }

    // Under the lock: `frames` of silence on the system track, a second at a time.
    void writeSilence(qint64 frames) {
        while (frames > 0) {
            const auto chunk = static_cast<int>(std::min<qint64>(frames, static_cast<qint64>(AudioMix::kMeetingSampleRate)));
            const os::AudioBuffer silence =
                os::AudioBuffer::fromFloat(AudioMix::kMeetingSampleRate, 1, std::vector<float>(static_cast<size_t>(chunk), 0.0f));
            if (!writeTo(systemFile, silence)) return;
            systemFrames += chunk;
            frames -= chunk;
        }
    }

    void failed(const os::AudioFileError& error) {
        if (writeFailed) return;
        writeFailed = true;
        writeError = error.description();
        CaptureLog::write(CaptureLog::line(QStringLiteral("E"), logArea, QStringLiteral("write-failed"),
                                           {{QStringLiteral("error"), error.description()}}));
    }
};

// ---- the recorder --------------------------------------------------------------------------

DualAudioRecorder::DualAudioRecorder(Services services, QObject* parent)
    : QObject(parent),
      _microphone(std::move(services.microphone)),
      _systemAudio(std::move(services.systemAudio)),
      _writer(std::move(services.writer)),
      _folder(services.folder ? std::move(services.folder) : std::function<QString()>(&defaultFolder)),
      _sink(std::make_shared<Sink>()) {
    if (!_systemAudio) return;
    // The capture replaces a dead stream by itself; it says so, and says when it cannot.
    connect(_systemAudio.get(), &os::SystemAudioCapture::sourceChanged, this, [this](const QString& source, const QString& why) {
        if (!_isRecording) return;
        CaptureLog::info(logArea, QStringLiteral("system-audio-reconnected"),
                         {{QStringLiteral("source"), source}, {QStringLiteral("reason"), why}});
    });
    connect(_systemAudio.get(), &os::SystemAudioCapture::stoppedWithError, this, [this](const QString& description) {
        if (!_isRecording || _systemAudioLost) return;
        _systemAudioLost = true;
        _systemLevel = 0;
        CaptureLog::write(CaptureLog::line(QStringLiteral("E"), logArea, QStringLiteral("system-audio-lost"),
                                           {{QStringLiteral("error"), description}}));
        emit systemAudioLost(description);
        emit changed();
    });
}

DualAudioRecorder::~DualAudioRecorder() {
    _timer.reset();
    {
        std::lock_guard guard(_sink->lock);
        _sink->capturing = false;
    }
    if (_microphone) _microphone->stop();
    if (_systemAudio) _systemAudio->stop();
}

QString DualAudioRecorder::defaultFolder() {
    const QString folder = os::StandardDirs::appSupportDir() + QStringLiteral("/recordings");
    return os::StandardDirs::ensureDir(folder) ? folder : QString();
}

std::optional<QString> DualAudioRecorder::createPrivateFile(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    ::close(fd);
    return path;
}

QCoro::Task<void> DualAudioRecorder::startRecording() {
    stopAndCleanUp();
    const quint64 generation = ++_startGeneration;
    _sink->reset();

    if (!_writer) throw DualRecorderError(QStringLiteral("Meeting recording is not available."));
    const QString folder = _folder();
    if (folder.isEmpty()) throw DualRecorderError(QStringLiteral("No private folder for the recording."));
    const qint64 seconds = clock().now().toSecsSinceEpoch();
    // The names of the second; a name still taken (a recording of the same second) gets a count.
    std::optional<QString> mic;
    std::optional<QString> system;
    QString createError;
    for (int attempt = 0; attempt < 100 && !mic; ++attempt) {
        const QString stem = attempt == 0 ? QStringLiteral("meeting_%1").arg(seconds)
                                          : QStringLiteral("meeting_%1-%2").arg(seconds).arg(attempt);
        const QString micCandidate = QDir(folder).filePath(stem + QStringLiteral("_mic.m4a"));
        const QString systemCandidate = QDir(folder).filePath(stem + QStringLiteral("_system.m4a"));
        if (QFileInfo::exists(micCandidate) || QFileInfo::exists(systemCandidate)) continue;
        mic = createPrivateFile(micCandidate, &createError);
        if (!mic) break;
        system = createPrivateFile(systemCandidate, &createError);
        if (!system) {
            QFile::remove(*mic);
            mic.reset();
            break;
        }
    }
    if (!mic || !system)
        throw DualRecorderError(QStringLiteral("The recording file could not be created.") +
                                (createError.isEmpty() ? QString() : QLatin1Char(' ') + createError));
    _micPath = mic;
    _systemPath = system;

    if (!_writer) throw DualRecorderError(QStringLiteral("Meeting recording is not available."));
    const os::AudioFileSettings settings;
    os::AudioFileCreation micFile = _writer->create(*_micPath, settings);
    if (!micFile.file) throw DualRecorderError(micFile.error ? micFile.error->description() : QString());
    {
        std::lock_guard guard(_sink->lock);
        _sink->micFile = std::move(micFile.file);
    }
    os::AudioFileCreation systemFile = _writer->create(*_systemPath, settings);
    if (!systemFile.file) throw DualRecorderError(systemFile.error ? systemFile.error->description() : QString());
    {
        std::lock_guard guard(_sink->lock);
        _sink->systemFile = std::move(systemFile.file);
    }

    startMicCapture();

    _systemAudioAvailable = false;
    _systemAudioLost = false;
    const QPointer<DualAudioRecorder> self(this);
    const bool systemStarted = co_await startSystemAudioCapture();
    if (!self) throw DualRecorderError(QStringLiteral("The recorder is gone."));
    if (generation != _startGeneration) {
        // Stopped (or started again) while the system capture started: this start is over.
        throw DualRecorderError(QStringLiteral("The recording was stopped while it started."));
    }
    _systemAudioAvailable = systemStarted;

    {
        std::lock_guard guard(_sink->lock);
        _sink->capturing = true;
        _sink->paused = false;
    }
    _isRecording = true;
    _isPaused = false;
    _durationSeconds = 0;
    _bookmarks.clear();
    startTimer();
    CaptureLog::info(logArea, QStringLiteral("started"),
                     {{QStringLiteral("mic"), QFileInfo(*_micPath).fileName()},
                      {QStringLiteral("system"), QFileInfo(*_systemPath).fileName()},
                      {QStringLiteral("systemAudio"), _systemAudioAvailable}});
    emit changed();
}

bool DualAudioRecorder::hasMicrophone() const { return _microphone && _microphone->defaultDeviceName().has_value(); }

void DualAudioRecorder::startMicCapture() {
    auto converter = std::make_shared<AudioMix::MonoConverter>(_microphone->inputFormat());
    const std::shared_ptr<Sink> sink = _sink;
    const QPointer<DualAudioRecorder> self(this);
    const std::optional<os::AudioInputError> error =
        _microphone->start(micFramesPerBuffer, [sink, converter, self](const os::AudioBuffer& buffer) {
            const float level = rmsPublic(buffer);
            QMetaObject::invokeMethod(
                self.data(), [self, level] { if (self) self->setMicLevel(level); }, Qt::QueuedConnection);
            if (!sink->open()) return;
            if (const std::optional<os::AudioBuffer> mono = converter->convert(buffer)) sink->writeMic(*mono);
        });
    if (error) throw DualRecorderError(error->description());
}

QCoro::Task<bool> DualAudioRecorder::startSystemAudioCapture() {
    if (!_systemAudio) {
        CaptureLog::write(CaptureLog::line(QStringLiteral("E"), logArea, QStringLiteral("system-audio-unavailable"),
                                           {{QStringLiteral("error"), os::SystemAudioError{os::SystemAudioError::Code::unavailable, {}}.description()}}));
        co_return false;
    }
    const std::shared_ptr<Sink> sink = _sink;
    const QPointer<DualAudioRecorder> self(this);
    os::SystemAudioCapture::Sink handler = [sink, self](const os::AudioBuffer& buffer) {
        const std::optional<os::AudioBuffer> mono = AudioMix::toMono44100(buffer);
        if (!mono) return;
        const float level = rmsPublic(buffer);
        sink->writeSystem(*mono);
        QMetaObject::invokeMethod(
            self.data(), [self, level] { if (self) self->setSystemLevel(level); }, Qt::QueuedConnection);
    };
    const double rate = AudioMix::kMeetingSampleRate;
    const int channels = 1;
    os::SystemAudioStart started = co_await _systemAudio->start(rate, channels, std::move(handler));
    if (!self) co_return false;
    if (started.outcome == os::SystemAudioStart::Outcome::failed) {
        const QString description = started.error ? started.error->description()
                                                  : os::SystemAudioError{}.description();
        CaptureLog::write(CaptureLog::line(QStringLiteral("E"), logArea, QStringLiteral("system-audio-unavailable"),
                                           {{QStringLiteral("error"), description}}));
        co_return false;
    }
    // No source to capture is not an error: the system file stays empty and is dropped at stop.
    co_return true;
}

void DualAudioRecorder::startTimer() {
    const QPointer<DualAudioRecorder> self(this);
    _timer = clock().periodic(1000ms, [self] { if (self) self->tick(); });
}

void DualAudioRecorder::tick() {
    checkWrites();
    if (!_isRecording || _isPaused) return;
    ++_durationSeconds;
    emit changed();
}

void DualAudioRecorder::checkWrites() {
    QString error;
    {
        std::lock_guard guard(_sink->lock);
        if (!_sink->writeFailed || _sink->failureTold) return;
        _sink->failureTold = true;
        error = _sink->writeError;
    }
    if (_isRecording) emit writeFailed(error);
}

std::optional<QString> DualAudioRecorder::writeError() const {
    std::lock_guard guard(_sink->lock);
    return _sink->writeFailed ? std::optional<QString>(_sink->writeError) : std::nullopt;
}

int64_t DualAudioRecorder::writtenSeconds() const {
    std::lock_guard guard(_sink->lock);
    return static_cast<int64_t>(_sink->micFrames / static_cast<qint64>(AudioMix::kMeetingSampleRate));
}

void DualAudioRecorder::setMicLevel(float level) {
    checkWrites();
    if (!_isRecording || _isPaused) return;
    _micLevel = std::min(level * 5.0f, 1.0f);
    emit changed();
}

void DualAudioRecorder::setSystemLevel(float level) {
    if (!_isRecording || _isPaused || _systemAudioLost) return;
    _systemLevel = std::min(level * 5.0f, 1.0f);
    emit changed();
}

void DualAudioRecorder::pauseRecording() {
    if (!_isRecording || _isPaused) return;
    _isPaused = true;
    {
        std::lock_guard guard(_sink->lock);
        _sink->capturing = true;
        _sink->paused = true;
    }
    emit changed();
}

void DualAudioRecorder::resumeRecording() {
    if (!_isRecording || !_isPaused) return;
    _isPaused = false;
    {
        std::lock_guard guard(_sink->lock);
        _sink->capturing = true;
        _sink->paused = false;
    }
    emit changed();
}

void DualAudioRecorder::addBookmark() {
    if (!_isRecording) return;
    _bookmarks.append(static_cast<double>(_durationSeconds));
    emit changed();
}

void DualAudioRecorder::stopAndCleanUp() {
    ++_startGeneration;
    _timer.reset();
    {
        std::lock_guard guard(_sink->lock);
        _sink->capturing = false;
    }
    if (_microphone->isRunning()) _microphone->stop();
    if (_systemAudio) _systemAudio->stop();
    const bool wasChanged = _isRecording || _isPaused || _micLevel != 0 || _systemLevel != 0;
    _isRecording = false;
    _isPaused = false;
    _micLevel = 0;
    _systemLevel = 0;
    if (wasChanged) emit changed();
}

void DualAudioRecorder::dropFiles() { _sink->close(); }

MeetingTake DualAudioRecorder::stopRecording() {
    if (!_isRecording || !_micPath) throw VoiceRecorderError(VoiceRecorderError::Code::notRecording);
    const std::optional<QString> systemPath = _systemPath;
    const bool systemAvailable = _systemAudioAvailable;
    stopAndCleanUp();
    _sink->close();

    MeetingTake take{*_micPath, std::nullopt};
    if (systemPath) {
        if (systemAvailable && fileHasAudio(*systemPath)) take.systemPath = systemPath;
        else QFile::remove(*systemPath);
    }
    bool writeFailed = false;
    {
        std::lock_guard guard(_sink->lock);
        writeFailed = _sink->writeFailed;
    }
    CaptureLog::info(logArea, QStringLiteral("stopped"),
                     {{QStringLiteral("duration"), _durationSeconds},
                      {QStringLiteral("systemFile"), take.systemPath.has_value()},
                      {QStringLiteral("writeFailed"), writeFailed}});
    return take;
}

bool DualAudioRecorder::fileHasAudio(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() > audioFileThreshold;
}

void DualAudioRecorder::discardOutputFile() {
    if (_micPath) QFile::remove(*_micPath);
    if (_systemPath) QFile::remove(*_systemPath);
    _micPath.reset();
    _systemPath.reset();
}

}  // namespace tamvo
