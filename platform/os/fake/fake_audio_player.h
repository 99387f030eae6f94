#pragma once

#include "os/audio_player.h"

#include <QList>

namespace tamvo::os {

// A player that plays nothing: it records what it was given and plays until the test ends the
// sound.
class FakeAudioPlayer final : public AudioPlayer {
    Q_OBJECT
public:
    std::optional<AudioPlayerError> load(const QByteArray& encoded) override;
    bool play() override;
    bool isPlaying() const override;
    void stop() override;

    // The next loads fail with `error` (nullopt: loads work again).
    void failLoads(std::optional<AudioPlayerError> error);
    // The next plays do not start.
    void failPlays(bool fail);
    // The playing sound ends by itself.
    void finishPlayback(bool successfully = true);

    // Everything handed to load(), accepted or not.
    const QList<QByteArray>& loaded() const { return _loaded; }
    int playCount() const { return _plays; }
    int stopCount() const { return _stops; }

private:
    QList<QByteArray> _loaded;
    bool _hasSound = false;
    bool _playing = false;
    std::optional<AudioPlayerError> _loadFailure;
    bool _playFails = false;
    int _plays = 0;
    int _stops = 0;
};

}  // namespace tamvo::os
