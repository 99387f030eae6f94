#pragma once

#include "os/audio_input.h"
#include "os/audio_player.h"
#include "os/system_audio_capture.h"

#include <QString>

#include <memory>
#include <mutex>

namespace tamvo::os {

// What the audio device module hands out: new objects the caller owns, and how many inputs the
// sound server offers.
struct AudioDeviceModule {
    AudioInput* (*makeAudioInput)();
    AudioPlayer* (*makeAudioPlayer)();
    SystemAudioCapture* (*makeSystemAudioCapture)();
    int (*soundServerInputs)();
};

// The name of the function the module exports: it returns the module's AudioDeviceModule, which
// lives as long as the process.
inline constexpr char kAudioDeviceModuleEntryPoint[] = "tamvo_audio_device_module";

// The microphone, the player and the system audio, whose implementations (Qt Multimedia and
// libpulse, with the many libraries they bring) live in a module of their own, loaded when one of
// them is first used rather than with every start. The objects made here stand in for the
// module's: each loads the module on its first call and from then on passes every call and signal
// through. When the module cannot be loaded, each says so with the reason: the microphone fails
// its start, the player its load, the system audio its start, and no sound server input is
// counted. Thread-safe; never unloaded.
class LoadedAudioDevices final : public std::enable_shared_from_this<LoadedAudioDevices> {
public:
    explicit LoadedAudioDevices(QString modulePath);

    // The module beside the running executable.
    static QString defaultModulePath();
    // The process's own, for the module beside the executable.
    static std::shared_ptr<LoadedAudioDevices> standard();

    std::unique_ptr<AudioInput> makeAudioInput();
    std::unique_ptr<AudioPlayer> makeAudioPlayer();
    std::unique_ptr<SystemAudioCapture> makeSystemAudioCapture();
    // The inputs the sound server offers; 0 when the module cannot be loaded.
    int soundServerInputs();

    // The module, loaded on the first call; nullptr when it cannot be loaded.
    const AudioDeviceModule* module();
    // Why the module could not be loaded, in a sentence; empty while nothing failed.
    QString loadError();

private:
    const QString _modulePath;
    std::mutex _lock;
    bool _tried = false;
    QString _loadError;
    const AudioDeviceModule* _module = nullptr;
};

}  // namespace tamvo::os
