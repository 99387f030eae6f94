#include "native/app_audio_recorder.h"

#include "native/capture_channel.h"

#include <QPointer>

namespace tamvo {

AppAudioRecorder::AppAudioRecorder(QObject* parent) : QObject(parent) {}

QCoro::Task<bool> AppAudioRecorder::start() {
    QPointer<AppAudioRecorder> self(this);
    co_await CaptureChannel::startFormRecording();
    if (self) self->_recording = true;
    co_return true;
}

QCoro::Task<AudioRecordResult> AppAudioRecorder::stop() {
    QPointer<AppAudioRecorder> self(this);
    std::optional<QByteArray> bytes = co_await CaptureChannel::stopFormRecording();
    if (self) self->_recording = false;
    co_return AudioRecordResult{std::move(bytes)};
}

QCoro::Task<void> AppAudioRecorder::cancel() {
    if (!_recording) co_return;
    QPointer<AppAudioRecorder> self(this);
    try {
        co_await CaptureChannel::cancelFormRecording();
    } catch (...) {
        if (self) self->_recording = false;
        throw;
    }
    if (self) self->_recording = false;
}

QCoro::Task<void> AppAudioRecorder::dispose() {
    try {
        co_await cancel();
    } catch (...) {
    }
}

}  // namespace tamvo
