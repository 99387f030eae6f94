#pragma once

#include <QString>

#include <functional>
#include <memory>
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
    // Makes its audio player the first time a reply is played, so that a session without spoken
    // replies never opens the audio output. A factory that answers none leaves replies silent.
    explicit ReplySpeechPlayer(std::function<std::unique_ptr<os::AudioPlayer>()> makeAudio);
    ~ReplySpeechPlayer();
    ReplySpeechPlayer(const ReplySpeechPlayer&) = delete;
    ReplySpeechPlayer& operator=(const ReplySpeechPlayer&) = delete;

    // Plays `base64` (standard base64 of an encoded sound; `mime` only goes to the log). True when
    // playback started. Unusable audio answers false, never an error; the previous reply is
    // stopped in every case.
    bool playBase64(const QString& base64, const std::optional<QString>& mime);
    // True while the current reply plays; a reply that ended by itself is no longer playing.
    bool isPlaying() const;
    // Stops and drops the current reply, if any.
    void stop();

    // While this answers true no reply is played (playBase64 answers false): a meeting records
    // what the computer plays, and a reply would end up in its recording.
    std::function<bool()> muted;

private:
    os::AudioPlayer* audio();

    std::function<std::unique_ptr<os::AudioPlayer>()> _makeAudio;
    std::unique_ptr<os::AudioPlayer> _ownedAudio;
    os::AudioPlayer* _audio = nullptr;
    // Whether the audio player holds a reply of ours: the current player exists.
    bool _player = false;
};

}  // namespace tamvo
