#pragma once

#include <QString>

#include <optional>

namespace tamvo {

namespace os {
class AudioPlayer;
}

// Plays the spoken version of an assistant reply, one at a time: a new reply stops the previous
// one. The native host makes the one instance of the process over the one audio player it owns,
// and hands both to the assistant engine; neither is ever replaced. Main thread only.
class ReplySpeechPlayer {
public:
    explicit ReplySpeechPlayer(os::AudioPlayer& audio);

    // Plays `base64` (standard base64 of an encoded sound; `mime` only goes to the log). True when
    // playback started. Unusable audio answers false, never an error; the previous reply is
    // stopped in every case.
    bool playBase64(const QString& base64, const std::optional<QString>& mime);
    // True while the current reply plays; a reply that ended by itself is no longer playing.
    bool isPlaying() const;
    // Stops and drops the current reply, if any.
    void stop();

private:
    os::AudioPlayer& _audio;
    // Whether the audio player holds a reply of ours: the current player exists.
    bool _player = false;
};

}  // namespace tamvo
