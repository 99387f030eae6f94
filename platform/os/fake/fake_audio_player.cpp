#include "os/fake/fake_audio_player.h"

namespace tamvo::os {

std::optional<AudioPlayerError> FakeAudioPlayer::load(const QByteArray& encoded) {
    _loaded.append(encoded);
    _playing = false;
    _hasSound = !_loadFailure;
    return _loadFailure;
}

bool FakeAudioPlayer::play() {
    if (!_hasSound || _playFails) return false;
    ++_plays;
    _playing = true;
    return true;
}

bool FakeAudioPlayer::isPlaying() const { return _playing; }

void FakeAudioPlayer::stop() {
    ++_stops;
    _playing = false;
}

void FakeAudioPlayer::failLoads(std::optional<AudioPlayerError> error) { _loadFailure = std::move(error); }

void FakeAudioPlayer::failPlays(bool fail) { _playFails = fail; }

void FakeAudioPlayer::finishPlayback(bool successfully) {
    if (!_playing) return;
    _playing = false;
    emit finished(successfully);
}

}  // namespace tamvo::os
