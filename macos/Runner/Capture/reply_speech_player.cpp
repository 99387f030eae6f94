#include "Capture/reply_speech_player.h"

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

ReplySpeechPlayer::ReplySpeechPlayer(os::AudioPlayer& audio) : _audio(audio) {}

bool ReplySpeechPlayer::playBase64(const QString& base64, const std::optional<QString>& mime) {
    stop();

    const QString trimmed = base64.trimmed();
    if (trimmed.isEmpty()) return false;
    const std::optional<QByteArray> bytes = decodeStandardBase64(trimmed);
    if (!bytes || bytes->isEmpty()) return false;

    const QString mimeField = mime.value_or(QString());
    if (const auto error = _audio.load(*bytes)) {
        CaptureLog::write(CaptureLog::line(QStringLiteral("W"), QStringLiteral("assistant"), QStringLiteral("tts-decode-failed"),
                                           {{QStringLiteral("err"), error->description()}, {QStringLiteral("mime"), mimeField}}));
        return false;
    }
    _player = true;
    if (_audio.play()) return true;

    CaptureLog::write(CaptureLog::line(QStringLiteral("W"), QStringLiteral("assistant"), QStringLiteral("tts-play-failed"),
                                       {{QStringLiteral("mime"), mimeField}, {QStringLiteral("bytes"), bytes->size()}}));
    stop();
    return false;
}

bool ReplySpeechPlayer::isPlaying() const { return _player && _audio.isPlaying(); }

void ReplySpeechPlayer::stop() {
    if (!_player) return;
    _audio.stop();
    _player = false;
}

}  // namespace tamvo
