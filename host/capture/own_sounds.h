#pragma once

#include <QMetaObject>
#include <QPointer>

namespace tamvo {

namespace os {
class Notifications;
}

class DualAudioRecorder;
class ReplySpeechPlayer;

// The one place that decides whether the app's own sounds may be heard. A meeting records what the
// computer plays, so while one records (paused too) every sound of ours is silent: spoken replies
// do not start and one already playing stops, and notifications show without their sound. Hooks
// itself into the speech player and the notifications for its life. Main thread only.
class OwnSounds {
public:
    OwnSounds(DualAudioRecorder& meeting, ReplySpeechPlayer& speech, os::Notifications& notifications);
    ~OwnSounds();
    OwnSounds(const OwnSounds&) = delete;
    OwnSounds& operator=(const OwnSounds&) = delete;

    // True while our sounds must stay silent.
    bool muted() const;

private:
    void meetingChanged();

    QPointer<DualAudioRecorder> _meeting;
    ReplySpeechPlayer& _speech;
    QPointer<os::Notifications> _notifications;
    QMetaObject::Connection _watch;
};

}  // namespace tamvo
