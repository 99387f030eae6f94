#pragma once

#include "os/audio_input.h"

#include <memory>

namespace tamvo::os {

// The default microphone through Qt Multimedia: a QAudioSource in push mode on a capture thread
// of its own, buffers of the requested frame count handed to the tap on that thread. Which input
// is the default, and when it changes, comes from the sound server itself (libpulse), since Qt 6.4
// knows neither; QMediaDevices' signal counts where the server cannot be asked. Changes are
// followed from the first use of the input on.
class QtAudioInput final : public AudioInput {
    Q_OBJECT
public:
    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    AudioFormat inputFormat() const override;
    std::optional<AudioInputError> start(int framesPerBuffer, Tap tap) override;
    void stop() override;
    bool isRunning() const override;
    void rebuild() override;
    std::optional<QString> defaultDeviceName() const override;

private:
    struct State;
    // Made on first use.
    State& state() const;
    mutable std::unique_ptr<State> _state;
};

}  // namespace tamvo::os
