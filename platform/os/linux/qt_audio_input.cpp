#include "os/linux/qt_audio_input.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

namespace tamvo::os {

namespace {

Q_LOGGING_CATEGORY(lcQtAudioInput, "tamvo.os.audioinput")

// How long start() waits for the capture thread to open the stream. Opening takes a few
// milliseconds on a healthy sound server; the bound only matters when the server hangs (or was
// restarted under Qt 6.4, which then never answers again), and then the main thread is held no
// longer than this before start() reports the failure.
constexpr auto kStartBound = std::chrono::seconds(3);
// How long stop() waits for the capture thread to close its stream. The tap is shut off before
// this wait, so a thread that overruns it is only left to finish on its own.
constexpr unsigned long kStopBoundMs = 5000;
// How long the first question about the default input waits for the sound server's first answer.
constexpr auto kFirstAnswerBound = std::chrono::seconds(2);

// What a capture depends on: the default input and the format it delivers. A change of any of
// these is a configuration change for whoever records.
struct InputIdentity {
    QByteArray deviceId;
    int sampleRate = 0;
    int channels = 0;
    bool operator==(const InputIdentity&) const = default;
};

SampleFormat sampleFormatFor(const QAudioDevice& device, const QAudioFormat& preferred) {
    switch (preferred.sampleFormat()) {
    case QAudioFormat::Int16:
        return SampleFormat::int16;
    case QAudioFormat::Float:
        return SampleFormat::float32;
    default: {
        // 8- and 32-bit integer devices: ask for float, or 16-bit where float is not offered.
        QAudioFormat asFloat = preferred;
        asFloat.setSampleFormat(QAudioFormat::Float);
        return device.isFormatSupported(asFloat) ? SampleFormat::float32 : SampleFormat::int16;
    }
    }
}

AudioFormat audioFormatOf(const QAudioDevice& device) {
    if (device.isNull()) return {};
    const QAudioFormat preferred = device.preferredFormat();
    if (preferred.sampleRate() <= 0 || preferred.channelCount() <= 0) return {};
    return {double(preferred.sampleRate()), preferred.channelCount(), sampleFormatFor(device, preferred)};
}

QAudioFormat qtFormatOf(const AudioFormat& format) {
    QAudioFormat qt;
    qt.setSampleRate(int(format.sampleRate));
    qt.setChannelCount(format.channelCount);
    qt.setSampleFormat(format.sampleFormat == SampleFormat::float32 ? QAudioFormat::Float : QAudioFormat::Int16);
    return qt;
}

// Follows the sound server's default source. Qt 6.4 on PulseAudio does not know it (its
// "default" input is the first one listed) and never signals a change (audioInputsChanged stays
// silent), so the server is asked directly: every server or source event re-reads the default
// source and its sample format. A lost server is looked for again every second, as Qt does, so a
// restarted one is followed too. Runs libpulse's own thread; `changed` is called there.
class PulseDefaultSourceWatch {
public:
    explicit PulseDefaultSourceWatch(std::function<void()> changed) : _changed(std::move(changed)) {
        _loop = pa_threaded_mainloop_new();
        if (!_loop) return;
        _api = pa_threaded_mainloop_get_api(_loop);
        connectContext();
        if (pa_threaded_mainloop_start(_loop) < 0) {
            qCInfo(lcQtAudioInput) << "cannot follow the default input: no libpulse thread";
            return;
        }
        _started = true;
    }

    ~PulseDefaultSourceWatch() {
        if (_started) {
            pa_threaded_mainloop_lock(_loop);
            _stopping = true;
            if (_retry) _api->time_free(_retry);
            if (_context) {
                pa_context_set_state_callback(_context, nullptr, nullptr);
                pa_context_disconnect(_context);
            }
            pa_threaded_mainloop_unlock(_loop);
            pa_threaded_mainloop_stop(_loop);
        }
        if (_context) pa_context_unref(_context);
        if (_loop) pa_threaded_mainloop_free(_loop);
    }

    // The server's default source and its sample format, once the server has answered. The first call
    // waits for that answer (one round trip to the server, normally a millisecond or two) at most
    // kFirstAnswerBound, once: without it the default input is not known at all.
    std::optional<InputIdentity> current() const {
        std::unique_lock lock(_mutex);
        if (_started && !_settled && !_waited) {
            _answered.wait_for(lock, kFirstAnswerBound, [this] { return _settled; });
            _waited = true;
        }
        return _current;
    }

private:
    static void onContextState(pa_context* context, void* self) {
        auto* watch = static_cast<PulseDefaultSourceWatch*>(self);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(context, &PulseDefaultSourceWatch::onEvent, self);
            if (pa_operation* op = pa_context_subscribe(
                    context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE), nullptr, nullptr))
                pa_operation_unref(op);
            watch->refresh(context);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // Without a server Qt's own view is all there is, until the server is back.
            {
                std::lock_guard lock(watch->_mutex);
                watch->_current.reset();
                watch->_settled = true;
            }
            watch->_answered.notify_all();
            watch->scheduleRetry();
            break;
        }
        default:
            break;
        }
    }

    // In the loop's thread (or before it runs).
    void connectContext() {
        if (_context) {
            pa_context_set_state_callback(_context, nullptr, nullptr);
            pa_context_unref(_context);
        }
        _context = pa_context_new(_api, "Tamvo microphone");
        if (!_context) return;
        pa_context_set_state_callback(_context, &PulseDefaultSourceWatch::onContextState, this);
        if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            {
                std::lock_guard lock(_mutex);
                _settled = true;
            }
            _answered.notify_all();
            scheduleRetry();
        }
    }

    void scheduleRetry() {
        if (_stopping || _retry) return;
        timeval when;
        pa_gettimeofday(&when);
        pa_timeval_add(&when, 1'000'000);
        _retry = _api->time_new(_api, &when, &PulseDefaultSourceWatch::onRetry, this);
    }

    // A fresh context, from a timer rather than from the failed context's own callback.
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
        auto* watch = static_cast<PulseDefaultSourceWatch*>(self);
        api->time_free(event);
        watch->_retry = nullptr;
        if (!watch->_stopping) watch->connectContext();
    }

    static void onEvent(pa_context* context, pa_subscription_event_type_t, uint32_t, void* self) {
        static_cast<PulseDefaultSourceWatch*>(self)->refresh(context);
    }

    void refresh(pa_context* context) {
        if (pa_operation* op = pa_context_get_server_info(context, &PulseDefaultSourceWatch::onServerInfo, this))
            pa_operation_unref(op);
    }

    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self) {
        auto* watch = static_cast<PulseDefaultSourceWatch*>(self);
        if (!info || !info->default_source_name) {
            watch->update(InputIdentity{});
            return;
        }
        if (pa_operation* op = pa_context_get_source_info_by_name(context, info->default_source_name,
                                                                  &PulseDefaultSourceWatch::onSourceInfo, self))
            pa_operation_unref(op);
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* watch = static_cast<PulseDefaultSourceWatch*>(self);
        if (eol < 0) {
            // The default names a source that is gone: no input until the server picks another.
            watch->update(InputIdentity{});
            return;
        }
        if (eol > 0 || !info) return;
        watch->update(InputIdentity{QByteArray(info->name), int(info->sample_spec.rate), int(info->sample_spec.channels)});
    }

    void update(InputIdentity identity) {
        bool changed = false;
        {
            std::lock_guard lock(_mutex);
            _settled = true;
            if (_current != identity) {
                _current = std::move(identity);
                changed = true;
            }
        }
        _answered.notify_all();
        if (changed) _changed();
    }

    std::function<void()> _changed;
    pa_threaded_mainloop* _loop = nullptr;
    pa_mainloop_api* _api = nullptr;
    // These three belong to the loop's thread once it runs (or to whoever holds its lock).
    pa_context* _context = nullptr;
    pa_time_event* _retry = nullptr;
    bool _stopping = false;
    bool _started = false;
    mutable std::mutex _mutex;
    mutable std::condition_variable _answered;
    std::optional<InputIdentity> _current;
    bool _settled = false;  // the server answered, or the connection failed
    mutable bool _waited = false;
};

// Where the stream's bytes land (QAudioSource push mode): they are gathered and cut into buffers
// of exactly `framesPerBuffer` frames, split per channel, and handed to the tap.
class FrameCutter final : public QIODevice {
public:
    using Deliver = std::function<void(const AudioBuffer&)>;

    FrameCutter(AudioFormat format, int framesPerBuffer, Deliver deliver)
        : _format(format),
          _framesPerBuffer(framesPerBuffer),
          _bytesPerSample(format.sampleFormat == SampleFormat::float32 ? 4 : 2),
          _bytesPerBuffer(qsizetype(framesPerBuffer) * format.channelCount * _bytesPerSample),
          _deliver(std::move(deliver)) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 length) override {
        _pending.append(data, length);
        qsizetype offset = 0;
        while (_pending.size() - offset >= _bytesPerBuffer) {
            _deliver(cut(_pending.constData() + offset));
            offset += _bytesPerBuffer;
        }
        _pending.remove(0, offset);
        return length;
    }

private:
    template <typename Sample>
    static void split(const char* bytes, int frames, int channels, std::vector<std::vector<Sample>>& out) {
        out.assign(size_t(channels), std::vector<Sample>(size_t(frames)));
        for (int frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                Sample sample;
                std::memcpy(&sample, bytes + (qsizetype(frame) * channels + channel) * qsizetype(sizeof(Sample)), sizeof(Sample));
                out[size_t(channel)][size_t(frame)] = sample;
            }
        }
    }

    AudioBuffer cut(const char* bytes) const {
        AudioBuffer buffer;
        buffer.format = _format;
        if (_format.sampleFormat == SampleFormat::float32)
            split(bytes, _framesPerBuffer, _format.channelCount, buffer.floatChannels);
        else
            split(bytes, _framesPerBuffer, _format.channelCount, buffer.int16Channels);
        return buffer;
    }

    const AudioFormat _format;
    const int _framesPerBuffer;
    const int _bytesPerSample;
    const qsizetype _bytesPerBuffer;
    const Deliver _deliver;
    QByteArray _pending;
};

// One capture: the stream is opened, fed and closed on this thread, inside its own event loop.
class CaptureThread final : public QThread {
public:
    CaptureThread(QAudioDevice device, AudioFormat format, int framesPerBuffer, AudioInput::Tap tap)
        : _device(std::move(device)), _format(format), _framesPerBuffer(framesPerBuffer), _tap(std::move(tap)) {
        setObjectName(QStringLiteral("tamvo.microphone"));
    }

    std::future<std::optional<AudioInputError>> opened() { return _opened.get_future(); }
    bool isCapturing() const { return _capturing.load(); }

    // After this returns the tap is never called again: a delivery under way has ended and no
    // other begins.
    void shutTap() {
        std::lock_guard lock(_deliveryMutex);
        _tapOpen = false;
        _capturing = false;
    }

protected:
    void run() override {
        // The cutter outlives the source that writes into it.
        FrameCutter cutter(_format, _framesPerBuffer, [this](const AudioBuffer& buffer) { deliver(buffer); });
        cutter.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        QAudioSource source(_device, qtFormatOf(_format));
        // Ask for fragments of about one buffer, so buffers arrive as they fill and not in bursts.
        source.setBufferSize(qsizetype(_framesPerBuffer) * _format.channelCount *
                             (_format.sampleFormat == SampleFormat::float32 ? 4 : 2));
        QObject::connect(&source, &QAudioSource::stateChanged, &source, [this, &source](QAudio::State state) {
            if (state == QAudio::StoppedState && source.error() != QAudio::NoError) {
                qCWarning(lcQtAudioInput) << "the microphone stopped by itself:" << source.error();
                _capturing = false;
            }
        });

        _capturing = true;
        source.start(&cutter);
        if (source.error() != QAudio::NoError || source.state() == QAudio::StoppedState) {
            _capturing = false;
            const QString detail = describe(source.error());
            _opened.set_value(AudioInputError{AudioInputError::Code::startFailed, detail});
            return;
        }
        _opened.set_value(std::nullopt);
        exec();
        shutTap();
        source.stop();
    }

private:
    static QString describe(QAudio::Error error) {
        switch (error) {
        case QAudio::OpenError:
            return QStringLiteral("The sound server refused to open the input.");
        case QAudio::IOError:
            return QStringLiteral("Reading from the input failed.");
        case QAudio::UnderrunError:
            return QStringLiteral("The input delivered no data.");
        case QAudio::FatalError:
            return QStringLiteral("The input failed.");
        case QAudio::NoError:
            break;
        }
        return QStringLiteral("The input did not start.");
    }

    void deliver(const AudioBuffer& buffer) {
        std::lock_guard lock(_deliveryMutex);
        if (_tapOpen && _tap) _tap(buffer);
    }

    const QAudioDevice _device;
    const AudioFormat _format;
    const int _framesPerBuffer;
    const AudioInput::Tap _tap;
    std::promise<std::optional<AudioInputError>> _opened;
    std::atomic<bool> _capturing{false};
    std::mutex _deliveryMutex;
    bool _tapOpen = true;
};

}  // namespace

struct QtAudioInput::State {
    QMediaDevices devices;
    std::unique_ptr<PulseDefaultSourceWatch> watch;
    std::unique_ptr<CaptureThread> capture;
    // The last default input each source of change reported.
    std::optional<InputIdentity> serverSeen;
    InputIdentity qtSeen;

    // The default input as the sound server names it when it can be asked, else as Qt knows it.
    QAudioDevice currentDevice() const {
        if (const auto identity = serverIdentity(); identity && !identity->deviceId.isEmpty()) {
            const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
            for (const QAudioDevice& device : inputs)
                if (device.id() == identity->deviceId) return device;
        }
        return QMediaDevices::defaultAudioInput();
    }

    std::optional<InputIdentity> serverIdentity() const { return watch ? watch->current() : std::nullopt; }

    static InputIdentity qtIdentity() {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        const AudioFormat format = audioFormatOf(device);
        return {device.isNull() ? QByteArray() : device.id(), int(format.sampleRate), format.channelCount};
    }

    // The server's first answer is the starting point, not a change.
    bool serverChanged() {
        const auto now = serverIdentity();
        if (!now) return false;
        const bool changed = serverSeen && *serverSeen != *now;
        serverSeen = now;
        return changed;
    }

    // Qt's signal counts only when the server cannot be asked; otherwise the server has said it.
    bool qtChanged() {
        const InputIdentity now = qtIdentity();
        if (now == qtSeen) return false;
        qtSeen = now;
        return !serverIdentity();
    }

    // Ends the capture: the tap at once, the thread within kStopBoundMs (or not waited for at all
    // when it is known to hang in the sound server). A thread that does not end in time is left
    // to clean up after itself when it gets there.
    void endCapture(bool waitForThread = true) {
        if (!capture) return;
        capture->shutTap();
        capture->quit();
        if (waitForThread && capture->wait(kStopBoundMs)) {
            capture.reset();
            return;
        }
        qCWarning(lcQtAudioInput) << "the capture thread is stuck in the sound server; leaving it to finish";
        CaptureThread* lingering = capture.release();
        QObject::connect(lingering, &QThread::finished, lingering, &QObject::deleteLater);
        if (lingering->isFinished()) lingering->deleteLater();
    }
};

// Nothing of Qt Multimedia or the sound server is touched until the input is first used: both
// connect to the server and wait for its answers, which a start-up that never records (or records
// later) should not wait for.
QtAudioInput::QtAudioInput(QObject* parent) { setParent(parent); }

QtAudioInput::~QtAudioInput() {
    if (!_state) return;
    _state->endCapture();
    // The watch's thread ends before the object it posts to goes.
    _state->watch.reset();
}

QtAudioInput::State& QtAudioInput::state() const {
    if (_state) return *_state;
    auto* self = const_cast<QtAudioInput*>(this);
    _state = std::make_unique<State>();
    // A configuration change is a change of the default input or of its format, reported on the
    // main thread, once. The server's events arrive on libpulse's thread and are passed here.
    _state->qtSeen = State::qtIdentity();
    _state->watch = std::make_unique<PulseDefaultSourceWatch>([self] {
        QMetaObject::invokeMethod(
            self, [self] { if (self->_state->serverChanged()) emit self->configurationChanged(); }, Qt::QueuedConnection);
    });
    connect(&_state->devices, &QMediaDevices::audioInputsChanged, self, [self] {
        if (self->_state->qtChanged()) emit self->configurationChanged();
    });
    return *_state;
}

AudioFormat QtAudioInput::inputFormat() const { return audioFormatOf(state().currentDevice()); }

std::optional<AudioInputError> QtAudioInput::start(int framesPerBuffer, Tap tap) {
    State& s = state();
    s.endCapture();
    const QAudioDevice device = s.currentDevice();
    const AudioFormat format = audioFormatOf(device);
    if (!format.isValid()) return AudioInputError{AudioInputError::Code::noInputDevice, {}};
    if (framesPerBuffer <= 0)
        return AudioInputError{AudioInputError::Code::startFailed, QStringLiteral("No frames per buffer.")};

    s.capture = std::make_unique<CaptureThread>(device, format, framesPerBuffer, std::move(tap));
    auto opened = s.capture->opened();
    s.capture->start();
    if (opened.wait_for(kStartBound) != std::future_status::ready) {
        s.endCapture(false);
        return AudioInputError{AudioInputError::Code::startFailed, QStringLiteral("The sound server did not answer.")};
    }
    if (auto error = opened.get()) {
        s.endCapture();
        return error;
    }
    return std::nullopt;
}

void QtAudioInput::stop() {
    if (_state) _state->endCapture();
}

bool QtAudioInput::isRunning() const { return _state && _state->capture && _state->capture->isCapturing(); }

void QtAudioInput::rebuild() {
    // Nothing is kept between captures but the stream itself: the next start() opens whatever is
    // the default input then.
    if (_state) _state->endCapture();
}

std::optional<QString> QtAudioInput::defaultDeviceName() const {
    const QAudioDevice device = state().currentDevice();
    if (device.isNull()) return std::nullopt;
    return device.description();
}

}  // namespace tamvo::os
