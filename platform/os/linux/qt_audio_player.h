#pragma once

#include "os/audio_player.h"

#include <memory>

namespace tamvo::os {

// The containers the player accepts, recognised by their first bytes.
enum class AudioContainer { none, wav, mp3, ogg, aac, mp4, flac };

// What `encoded` starts with: a complete header of one of the containers above, or none. Only
// the header is looked at; a sound that breaks off later ends with finished(false) when played.
AudioContainer sniffAudioContainer(const QByteArray& encoded);

// One sound from memory through Qt Multimedia (QMediaPlayer reading a QBuffer, QAudioOutput on
// the default output). Qt decodes asynchronously, so load() answers from the header alone and a
// late decoding failure ends the sound with finished(false).
//
// Qt 6.4 on Linux defaults to its GStreamer backend, which decodes nothing without GStreamer's
// plugin packages; the first player of the process selects the FFmpeg backend instead (whose
// libraries the app links anyway), unless QT_MEDIA_BACKEND already names one. That choice holds
// only when no Qt media object was made before the first player.
class QtAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject* parent = nullptr);
    ~QtAudioPlayer() override;

    std::optional<AudioPlayerError> load(const QByteArray& encoded) override;
    bool play() override;
    bool isPlaying() const override;
    void stop() override;

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace tamvo::os
