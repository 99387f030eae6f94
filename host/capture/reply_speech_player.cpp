#include "capture/reply_speech_player.h"

#include "capture_log.h"
#include "os/audio_player.h"

#include <QByteArray>

namespace tamvo {

namespace {

// Standard base64 only: the alphabet, padded to whole groups of four; anything else (inner
// whitespace, the URL-safe alphabet, missing padding) fails the decoding.
std::optional<QByteArray> decodeStandardBase64(const QString& text) {
    const QByteArray ascii = text.toUtf8();
    if (ascii.size() % 4 != 0) return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return std::move(result.decoded);
}

}  // namespace

ReplySpeechPlayer::ReplySpeechPlayer(os::AudioPlayer& audio) : _audio(&audio) {}

ReplySpeechPlayer::ReplySpeechPlayer(std::function<std::unique_ptr<os::AudioPlayer>()> makeAudio)
    : _makeAudio(std::move(makeAudio)) {}

ReplySpeechPlayer::~ReplySpeechPlayer() = default;

os::AudioPlayer* ReplySpeechPlayer::audio() {
    if (!_audio && _makeAudio) {
        _ownedAudio = _makeAudio();
        _audio = _ownedAudio.get();
        _makeAudio = nullptr;
    }
    return _audio;
}

bool ReplySpeechPlayer::playBase64(const QString& base64, const std::optional<QString>& mime) {
    stop();
    if (muted && muted()) return false;

    const QString trimmed = base64.trimmed();
    if (trimmed.isEmpty()) return false;
    const std::optional<QByteArray> bytes = decodeStandardBase64(trimmed);
    if (!bytes || bytes->isEmpty()) return false;

    const QString mimeField = mime.value_or(QString());
    os::AudioPlayer* const player = audio();
    if (!player) return false;
    if (const auto error = player->load(*bytes)) {
        CaptureLog::write(CaptureLog::line(QStringLiteral("W"), QStringLiteral("assistant"), QStringLiteral("tts-decode-failed"),
                                           {{QStringLiteral("err"), error->description()}, {QStringLiteral("mime"), mimeField}}));
        return false;
    }
    _player = true;
    if (player->play()) return true;

    CaptureLog::write(CaptureLog::line(QStringLiteral("W"), QStringLiteral("assistant"), QStringLiteral("tts-play-failed"),
                                       {{QStringLiteral("mime"), mimeField}, {QStringLiteral("bytes"), bytes->size()}}));
    stop();
    return false;
}

bool ReplySpeechPlayer::isPlaying() const { return _player && _audio && _audio->isPlaying(); }

void ReplySpeechPlayer::stop() {
    if (!_player || !_audio) return;
    _audio->stop();
    _player = false;
}

}  // namespace tamvo
