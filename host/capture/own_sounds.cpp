#include "capture/own_sounds.h"

#include "capture/dual_audio_recorder.h"
#include "capture/reply_speech_player.h"
#include "os/notifications.h"

namespace tamvo {

OwnSounds::OwnSounds(DualAudioRecorder& meeting, ReplySpeechPlayer& speech, os::Notifications& notifications)
    : _meeting(&meeting), _speech(speech), _notifications(&notifications) {
    _speech.muted = [this] { return muted(); };
    _notifications->setSoundsMuted([this] { return muted(); });
    _watch = QObject::connect(&meeting, &DualAudioRecorder::changed, &meeting, [this] { meetingChanged(); });
}

OwnSounds::~OwnSounds() {
    QObject::disconnect(_watch);
    _speech.muted = nullptr;
    if (_notifications) _notifications->setSoundsMuted(nullptr);
}

bool OwnSounds::muted() const { return _meeting && _meeting->isRecording(); }

void OwnSounds::meetingChanged() {
    if (muted() && _speech.isPlaying()) _speech.stop();
}

}  // namespace tamvo
