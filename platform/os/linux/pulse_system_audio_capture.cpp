#include "os/linux/pulse_system_audio_capture.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <mutex>

Q_LOGGING_CATEGORY(lcPulseSystemAudio, "tamvo.os.systemaudio")

namespace tamvo::os {

// One capture: its libpulse thread, connection and record stream. Everything but the
// promise and the flags is touched only on the libpulse thread or under its lock.
struct PulseSystemAudioCapture::Session {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    double sampleRate = 44100;
    int channels = 1;
    SystemAudioCapture::Sink sink;
    QString source;

    std::mutex promiseLock;
    QPromise<SystemAudioStart> promise;
    bool settled = false;
    std::atomic<bool> capturing{false};
    std::atomic<bool> stopped{false};
    // Called (they post to the main thread) when a running stream ends for good, and when the
    // capture moved to another monitor: the default output changed or its stream died.
    std::function<void(const QString&)> onBrokenOff;
    std::function<void(const QString& source, const QString& why)> onSwitched;
    // The sink whose monitor is read, and why the next stream is made (empty for the first).
    QString sink_;
    QString switchReason;
    // Streams that died in a row without delivering anything; too many give up.
    int failedReconnects = 0;
    bool delivered = false;
    // The first stream was ready: from then on a lost stream is replaced, not a failed start.
    bool started = false;
    static constexpr int kMaxFailedReconnects = 3;

    ~Session() { shutdown(); }

    // Tears the connection down and answers a pending start. Main thread; idempotent.
    void shutdown() {
        stopped = true;
        capturing = false;
        if (loop) {
            pa_threaded_mainloop_lock(loop);
            if (stream) {
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                pa_stream_set_read_callback(stream, nullptr, nullptr);
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
                stream = nullptr;
            }
            if (context) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
                pa_context_unref(context);
                context = nullptr;
            }
            pa_threaded_mainloop_unlock(loop);
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
        settle(SystemAudioStart{SystemAudioStart::Outcome::failed,
                                SystemAudioError{SystemAudioError::Code::startFailed, QStringLiteral("Stopped.")}});
    }

    // Answers start() once.
    void settle(SystemAudioStart outcome) {
        std::lock_guard guard(promiseLock);
        if (settled) return;
        settled = true;
        promise.addResult(std::move(outcome));
        promise.finish();
    }

    void fail(SystemAudioError::Code code, const QString& detail) {
        settle(SystemAudioStart{SystemAudioStart::Outcome::failed, SystemAudioError{code, detail}});
    }

    QString contextError() const {
        return context ? QString::fromUtf8(pa_strerror(pa_context_errno(context))) : QString();
    }

    static void onContextState(pa_context* context, void* data) {
        auto* self = static_cast<Session*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // A change of the default output is followed.
            pa_context_set_subscribe_callback(context, &Session::onServerEvent, self);
            if (pa_operation* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                pa_operation_unref(op);
            if (pa_operation* op = pa_context_get_server_info(context, &Session::onServerInfo, self))
                pa_operation_unref(op);
            else
                self->fail(SystemAudioError::Code::startFailed, self->contextError());
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->fail(SystemAudioError::Code::unavailable, self->contextError());
            self->brokeOff(QStringLiteral("The sound server connection ended."));
            break;
        default: break;
        }
    }

    static void onServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* data) {
        auto* self = static_cast<Session*>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER || self->stopped) return;
        if (!self->stream) return;
        if (pa_operation* op = pa_context_get_server_info(context, &Session::onServerInfo, self)) pa_operation_unref(op);
    }

    static void onServerInfo(pa_context* context, const pa_server_info* info, void* data) {
        auto* self = static_cast<Session*>(data);
        if (self->stopped) return;
        const QString sink = info && info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString();
        if (sink.isEmpty()) {
            // Nothing plays anywhere: not an error at the start, just nothing to capture. A
            // running capture whose output went away has nothing to follow.
            if (self->started) self->brokeOff(QStringLiteral("The computer has no sound output to record any more."));
            self->settle(SystemAudioStart{SystemAudioStart::Outcome::noSource, std::nullopt});
            return;
        }
        if (self->stream && sink == self->sink_) return;
        if (self->stream) {
            // The user chose another output: its monitor is what the computer plays now.
            self->switchReason = QStringLiteral("the default output changed");
            self->dropStream();
        }
        if (pa_operation* op = pa_context_get_sink_info_by_name(context, info->default_sink_name, &Session::onSinkInfo, self))
            pa_operation_unref(op);
        else
            self->fail(SystemAudioError::Code::startFailed, self->contextError());
    }

    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* data) {
        auto* self = static_cast<Session*>(data);
        if (self->stopped) return;
        if (eol != 0) {
            if (!self->stream) {
                if (self->started) self->brokeOff(QStringLiteral("The computer's sound output went away."));
                self->settle(SystemAudioStart{SystemAudioStart::Outcome::noSource, std::nullopt});
            }
            return;
        }
        if (!info || !info->monitor_source_name || self->stream) return;
        self->sink_ = QString::fromUtf8(info->name);
        self->source = QString::fromUtf8(info->monitor_source_name);
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(self->sampleRate),
                                  static_cast<uint8_t>(self->channels)};
        self->stream = pa_stream_new(context, "Tamvo meeting system audio", &format, nullptr);
        if (!self->stream) {
            self->fail(SystemAudioError::Code::startFailed, self->contextError());
            self->brokeOff(QStringLiteral("The system audio stream could not be made again."));
            return;
        }
        self->delivered = false;
        pa_stream_set_state_callback(self->stream, &Session::onStreamState, self);
        pa_stream_set_read_callback(self->stream, &Session::onRead, self);
        // About 100 ms per delivery.
        const uint32_t bytesPerFrame = static_cast<uint32_t>(self->channels) * sizeof(float);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(self->sampleRate / 10) * bytesPerFrame;
        const QByteArray source = self->source.toUtf8();
        if (pa_stream_connect_record(self->stream, source.constData(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            self->fail(SystemAudioError::Code::startFailed, self->contextError());
            self->brokeOff(QStringLiteral("The system audio stream could not be made again."));
        }
    }

    // On the libpulse thread: lets go of the current stream (its callbacks first).
    void dropStream() {
        if (!stream) return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // On the libpulse thread, outside the dead stream's own callback: reads the monitor of the
    // default output as it is now.
    static void reconnect(pa_mainloop_api*, void* data) {
        auto* self = static_cast<Session*>(data);
        if (self->stopped || !self->context) return;
        self->dropStream();
        if (pa_operation* op = pa_context_get_server_info(self->context, &Session::onServerInfo, self)) {
            pa_operation_unref(op);
        } else {
            self->brokeOff(QStringLiteral("The sound server no longer answers."));
        }
    }

    static void onStreamState(pa_stream* stream, void* data) {
        auto* self = static_cast<Session*>(data);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            const bool first = !self->started;
            self->started = true;
            self->capturing = true;
            self->settle(SystemAudioStart{SystemAudioStart::Outcome::started, std::nullopt});
            if (!first && self->onSwitched) self->onSwitched(self->source, self->switchReason);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            if (self->stopped) break;
            if (!self->started) {
                self->fail(SystemAudioError::Code::startFailed, self->contextError());
                break;
            }
            // A running stream died (killed, its source removed, the server restarted it): the
            // recording goes on with a new stream on the default output's monitor, unless new
            // streams keep dying before they deliver anything.
            self->failedReconnects = self->delivered ? 0 : self->failedReconnects + 1;
            if (self->failedReconnects > kMaxFailedReconnects) {
                self->brokeOff(QStringLiteral("The system audio stream ended and could not be made again."));
                break;
            }
            self->switchReason = QStringLiteral("the stream ended");
            pa_mainloop_api_once(pa_threaded_mainloop_get_api(self->loop), &Session::reconnect, self);
            break;
        }
        default: break;
        }
    }

    static void onRead(pa_stream* stream, size_t, void* data) {
        auto* self = static_cast<Session*>(data);
        const void* bytes = nullptr;
        size_t length = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
            // A hole (no data) is skipped; data goes out as one buffer.
            if (bytes) self->delivered = true;
            if (bytes && self->capturing && !self->stopped && self->sink) {
                const auto* samples = static_cast<const float*>(bytes);
                const size_t frames = length / (sizeof(float) * static_cast<size_t>(self->channels));
                AudioBuffer buffer;
                buffer.format = AudioFormat{self->sampleRate, self->channels, SampleFormat::float32};
                buffer.floatChannels.assign(static_cast<size_t>(self->channels), std::vector<float>(frames));
                for (size_t i = 0; i < frames; ++i)
                    for (int c = 0; c < self->channels; ++c)
                        buffer.floatChannels[static_cast<size_t>(c)][i] = samples[i * static_cast<size_t>(self->channels) + static_cast<size_t>(c)];
                if (frames > 0) self->sink(buffer);
            }
            pa_stream_drop(stream);
        }
    }

    void brokeOff(const QString& description) {
        capturing = false;
        if (stopped || brokenOff || !started || !onBrokenOff) return;
        brokenOff = true;
        onBrokenOff(description);
    }
    bool brokenOff = false;
};

PulseSystemAudioCapture::PulseSystemAudioCapture(QObject* parent) {
    setParent(parent);
}

PulseSystemAudioCapture::~PulseSystemAudioCapture() { stop(); }

QCoro::Task<SystemAudioStart> PulseSystemAudioCapture::start(double sampleRate, int channelCount, Sink sink) {
    stop();
    if (!(sampleRate > 0) || channelCount < 1 || channelCount > 8)
        co_return SystemAudioStart{SystemAudioStart::Outcome::failed,
                                   SystemAudioError{SystemAudioError::Code::startFailed, QStringLiteral("Unsupported format.")}};
    auto session = std::make_shared<Session>();
    session->sampleRate = sampleRate;
    session->channels = channelCount;
    session->sink = std::move(sink);
    const QPointer<PulseSystemAudioCapture> self(this);
    session->onBrokenOff = [self](const QString& description) {
        QMetaObject::invokeMethod(
            self.data(), [self, description] { if (self) emit self->stoppedWithError(description); }, Qt::QueuedConnection);
    };
    session->onSwitched = [self](const QString& source, const QString& why) {
        QMetaObject::invokeMethod(
            self.data(), [self, source, why] { if (self) emit self->sourceChanged(source, why); }, Qt::QueuedConnection);
    };
    session->promise.start();
    QFuture<SystemAudioStart> answer = session->promise.future();

    session->loop = pa_threaded_mainloop_new();
    if (!session->loop || pa_threaded_mainloop_start(session->loop) < 0) {
        co_return SystemAudioStart{SystemAudioStart::Outcome::failed,
                                   SystemAudioError{SystemAudioError::Code::unavailable, QStringLiteral("No libpulse thread.")}};
    }
    pa_threaded_mainloop_lock(session->loop);
    session->context = pa_context_new(pa_threaded_mainloop_get_api(session->loop), "Tamvo meeting");
    if (session->context) {
        pa_context_set_state_callback(session->context, &Session::onContextState, session.get());
        if (pa_context_connect(session->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            session->fail(SystemAudioError::Code::unavailable, session->contextError());
    } else {
        session->fail(SystemAudioError::Code::unavailable, QStringLiteral("No sound server connection."));
    }
    pa_threaded_mainloop_unlock(session->loop);
    _session = session;

    QFuture<void> done(answer);
    co_await qCoro(done).waitForFinished();
    SystemAudioStart outcome = answer.resultCount() > 0 ? answer.result() : SystemAudioStart{};
    if (!self || _session != session) {
        // Stopped (or started again) meanwhile; the session ended with its owner's stop().
        co_return SystemAudioStart{SystemAudioStart::Outcome::failed,
                                   SystemAudioError{SystemAudioError::Code::startFailed, QStringLiteral("Stopped.")}};
    }
    if (outcome.outcome != SystemAudioStart::Outcome::started) _session.reset();
    else qCInfo(lcPulseSystemAudio) << "capturing" << sourceName();
    co_return outcome;
}

void PulseSystemAudioCapture::stop() {
    if (!_session) return;
    // A start still waiting holds the session too; it wakes with the answer "stopped".
    _session->shutdown();
    _session.reset();
}

bool PulseSystemAudioCapture::isCapturing() const { return _session && _session->capturing; }

QString PulseSystemAudioCapture::sourceName() const {
    if (!_session || !_session->loop) return {};
    // Written on the libpulse thread when the capture moves to another monitor.
    pa_threaded_mainloop_lock(_session->loop);
    const QString source = _session->source;
    pa_threaded_mainloop_unlock(_session->loop);
    return source;
}

}  // namespace tamvo::os
