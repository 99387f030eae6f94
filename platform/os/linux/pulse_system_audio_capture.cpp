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
    // Called on the main thread when a running stream ends by itself.
    std::function<void(const QString&)> onBrokenOff;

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

    static void onServerInfo(pa_context* context, const pa_server_info* info, void* data) {
        auto* self = static_cast<Session*>(data);
        if (!info || !info->default_sink_name || !*info->default_sink_name) {
            // Nothing plays anywhere: not an error, just nothing to capture.
            self->settle(SystemAudioStart{SystemAudioStart::Outcome::noSource, std::nullopt});
            return;
        }
        if (pa_operation* op = pa_context_get_sink_info_by_name(context, info->default_sink_name, &Session::onSinkInfo, self))
            pa_operation_unref(op);
        else
            self->fail(SystemAudioError::Code::startFailed, self->contextError());
    }

    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* data) {
        auto* self = static_cast<Session*>(data);
        if (eol != 0) {
            if (!self->stream) self->settle(SystemAudioStart{SystemAudioStart::Outcome::noSource, std::nullopt});
            return;
        }
        if (!info || !info->monitor_source_name || self->stream) return;
        self->source = QString::fromUtf8(info->monitor_source_name);
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(self->sampleRate),
                                  static_cast<uint8_t>(self->channels)};
        self->stream = pa_stream_new(context, "Tamvo meeting system audio", &format, nullptr);
        if (!self->stream) {
            self->fail(SystemAudioError::Code::startFailed, self->contextError());
            return;
        }
        pa_stream_set_state_callback(self->stream, &Session::onStreamState, self);
        pa_stream_set_read_callback(self->stream, &Session::onRead, self);
        // About 100 ms per delivery.
        const uint32_t bytesPerFrame = static_cast<uint32_t>(self->channels) * sizeof(float);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(self->sampleRate / 10) * bytesPerFrame;
        const QByteArray source = self->source.toUtf8();
        if (pa_stream_connect_record(self->stream, source.constData(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            self->fail(SystemAudioError::Code::startFailed, self->contextError());
    }

    static void onStreamState(pa_stream* stream, void* data) {
        auto* self = static_cast<Session*>(data);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            self->capturing = true;
            self->settle(SystemAudioStart{SystemAudioStart::Outcome::started, std::nullopt});
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->fail(SystemAudioError::Code::startFailed, self->contextError());
            self->brokeOff(QStringLiteral("The system audio stream ended."));
            break;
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
        const bool wasCapturing = capturing.exchange(false);
        if (!wasCapturing || stopped || !onBrokenOff) return;
        onBrokenOff(description);
    }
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
    else qCInfo(lcPulseSystemAudio) << "capturing" << session->source;
    co_return outcome;
}

void PulseSystemAudioCapture::stop() {
    if (!_session) return;
    // A start still waiting holds the session too; it wakes with the answer "stopped".
    _session->shutdown();
    _session.reset();
}

bool PulseSystemAudioCapture::isCapturing() const { return _session && _session->capturing; }

QString PulseSystemAudioCapture::sourceName() const { return _session ? _session->source : QString(); }

}  // namespace tamvo::os
