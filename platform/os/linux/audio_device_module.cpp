// The entry point of the audio device module, which the app's LoadedAudioDevices loads on the
// first use of the microphone, the player or the system audio.

#include "os/linux/loaded_audio_devices.h"
#include "os/linux/pulse_system_audio_capture.h"
#include "os/linux/qt_audio_input.h"
#include "os/linux/qt_audio_player.h"

#include <QMediaDevices>

extern "C" Q_DECL_EXPORT const tamvo::os::AudioDeviceModule* tamvo_audio_device_module() {
    using namespace tamvo::os;
    static const AudioDeviceModule module{
        []() -> AudioInput* { return new QtAudioInput; },
        []() -> AudioPlayer* { return new QtAudioPlayer; },
        []() -> SystemAudioCapture* { return new PulseSystemAudioCapture; },
        // The inputs that recording through Qt Multimedia would see.
        [] { return int(QMediaDevices::audioInputs().size()); },
    };
    return &module;
}
