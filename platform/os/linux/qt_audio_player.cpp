#include "os/linux/qt_audio_player.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QtEndian>

namespace tamvo::os {

namespace {

Q_LOGGING_CATEGORY(lcQtAudioPlayer, "tamvo.os.audioplayer")

quint8 byteAt(const QByteArray& bytes, qsizetype index) { return quint8(bytes.at(index)); }

bool isWav(const QByteArray& b) {
    return b.size() >= 12 && b.startsWith("RIFF") && b.mid(8, 4) == "WAVE";
}

// ID3v2: "ID3", major version 2 to 4, a revision that is not 0xFF, four size bytes of 7 bits.
bool isId3(const QByteArray& b) {
    if (b.size() < 10 || !b.startsWith("ID3")) return false;
    const quint8 major = byteAt(b, 3);
    if (major < 2 || major > 4 || byteAt(b, 4) == 0xFF) return false;
    return ((byteAt(b, 6) | byteAt(b, 7) | byteAt(b, 8) | byteAt(b, 9)) & 0x80) == 0;
}

// A whole Ogg page header (27 bytes) of stream structure version 0.
bool isOgg(const QByteArray& b) { return b.size() >= 27 && b.startsWith("OggS") && byteAt(b, 4) == 0; }

// The stream marker and the header of the first metadata block.
bool isFlac(const QByteArray& b) { return b.size() >= 8 && b.startsWith("fLaC"); }

// An "ftyp" box first, long enough for its major brand and minor version.
bool isMp4(const QByteArray& b) {
    if (b.size() < 16 || b.mid(4, 4) != "ftyp") return false;
    return qFromBigEndian<quint32>(b.constData()) >= 16;
}

// A frame sync (eleven set bits) either opens an ADTS header (layer bits 00) or an MPEG audio
// frame; reserved versions, sample rates and bit rates are refused.
AudioContainer frameSyncContainer(const QByteArray& b) {
    if (b.size() < 4 || byteAt(b, 0) != 0xFF || (byteAt(b, 1) & 0xE0) != 0xE0) return AudioContainer::none;
    const int layer = (byteAt(b, 1) >> 1) & 0x3;
    if (layer == 0) {
        if (b.size() < 7 || (byteAt(b, 1) & 0xF0) != 0xF0) return AudioContainer::none;
        const int sampleRateIndex = (byteAt(b, 2) >> 2) & 0xF;
        const int frameLength = ((byteAt(b, 3) & 0x3) << 11) | (byteAt(b, 4) << 3) | (byteAt(b, 5) >> 5);
        return sampleRateIndex <= 12 && frameLength >= 7 ? AudioContainer::aac : AudioContainer::none;
    }
    const int version = (byteAt(b, 1) >> 3) & 0x3;
    const int bitRateIndex = byteAt(b, 2) >> 4;
    const int sampleRateIndex = (byteAt(b, 2) >> 2) & 0x3;
    if (version == 1 || bitRateIndex == 0 || bitRateIndex == 0xF || sampleRateIndex == 3) return AudioContainer::none;
    return AudioContainer::mp3;
}

// A name for the data, so that the decoder's guess starts from the right container.
QUrl hintFor(AudioContainer container) {
    switch (container) {
    case AudioContainer::wav: return QUrl(QStringLiteral("reply.wav"));
    case AudioContainer::mp3: return QUrl(QStringLiteral("reply.mp3"));
    case AudioContainer::ogg: return QUrl(QStringLiteral("reply.ogg"));
    case AudioContainer::aac: return QUrl(QStringLiteral("reply.aac"));
    case AudioContainer::mp4: return QUrl(QStringLiteral("reply.m4a"));
    case AudioContainer::flac: return QUrl(QStringLiteral("reply.flac"));
    case AudioContainer::none: break;
    }
    return {};
}

void preferFfmpegBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

}  // namespace

AudioContainer sniffAudioContainer(const QByteArray& encoded) {
    if (isWav(encoded)) return AudioContainer::wav;
    if (isId3(encoded)) return AudioContainer::mp3;
    if (isOgg(encoded)) return AudioContainer::ogg;
    if (isFlac(encoded)) return AudioContainer::flac;
    if (isMp4(encoded)) return AudioContainer::mp4;
    return frameSyncContainer(encoded);
}

struct QtAudioPlayer::State {
    // Declared before the player that reads them, so they go after it.
    QBuffer buffer;
    QAudioOutput output;
    QMediaPlayer player;
    bool loaded = false;
    bool playing = false;
    // The decoder's complaint about the current sound, when it made one before playback.
    QString loadError;
    // Counts sounds and stops, so that the end of an earlier sound is never reported as the end
    // of the current one.
    quint64 generation = 0;
};

QtAudioPlayer::QtAudioPlayer(QObject* parent) {
    setParent(parent);
    preferFfmpegBackend();
    _state = std::make_unique<State>();
    _state->player.setAudioOutput(&_state->output);

    // The end is reported after Qt's signal has returned, so a receiver may load or stop at once.
    auto end = [this](bool successfully) {
        if (!_state->playing) return;
        _state->playing = false;
        const quint64 generation = ++_state->generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation, successfully] {
                if (generation == _state->generation) emit finished(successfully);
            },
            Qt::QueuedConnection);
    };
    connect(&_state->player, &QMediaPlayer::mediaStatusChanged, this, [end](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) end(true);
        if (status == QMediaPlayer::InvalidMedia) end(false);
    });
    connect(&_state->player, &QMediaPlayer::errorOccurred, this, [this, end](QMediaPlayer::Error error, const QString& text) {
        if (error == QMediaPlayer::NoError) return;
        qCInfo(lcQtAudioPlayer) << "the sound failed:" << error << text;
        if (!_state->playing) _state->loadError = text.isEmpty() ? QStringLiteral("The decoder refused it.") : text;
        end(false);
    });
}

QtAudioPlayer::~QtAudioPlayer() {
    _state->player.stop();
    _state->player.setSourceDevice(nullptr);
}

std::optional<AudioPlayerError> QtAudioPlayer::load(const QByteArray& encoded) {
    stop();
    _state->loaded = false;
    _state->player.setSourceDevice(nullptr);
    _state->buffer.close();
    _state->buffer.setData(QByteArray());

    const AudioContainer container = sniffAudioContainer(encoded);
    if (container == AudioContainer::none)
        return AudioPlayerError{AudioPlayerError::Code::unsupportedFormat,
                                QStringLiteral("It is not a WAV, MP3, Ogg, AAC, MP4 or FLAC sound.")};
    if (QMediaDevices::audioOutputs().isEmpty())
        return AudioPlayerError{AudioPlayerError::Code::outputUnavailable, {}};

    _state->loadError.clear();
    _state->buffer.setData(encoded);
    _state->buffer.open(QIODevice::ReadOnly);
    _state->player.setSourceDevice(&_state->buffer, hintFor(container));
    // The FFmpeg backend opens the data right here and reports a refusal at once; others decode
    // later, and a refusal then ends playback with finished(false).
    if (!_state->loadError.isEmpty() || _state->player.mediaStatus() == QMediaPlayer::InvalidMedia) {
        const QString detail = _state->loadError;
        _state->player.setSourceDevice(nullptr);
        _state->buffer.close();
        return AudioPlayerError{AudioPlayerError::Code::unsupportedFormat, detail};
    }
    _state->loaded = true;
    return std::nullopt;
}

bool QtAudioPlayer::play() {
    // A player whose source failed would claim to play for ever; it is not asked.
    if (!_state->loaded || !_state->loadError.isEmpty() || _state->player.mediaStatus() == QMediaPlayer::InvalidMedia)
        return false;
    ++_state->generation;
    _state->player.play();
    _state->playing = _state->player.playbackState() == QMediaPlayer::PlayingState &&
                      _state->player.error() == QMediaPlayer::NoError;
    return _state->playing;
}

bool QtAudioPlayer::isPlaying() const {
    return _state->playing && _state->player.playbackState() == QMediaPlayer::PlayingState;
}

void QtAudioPlayer::stop() {
    ++_state->generation;
    _state->playing = false;
    _state->player.stop();
}

}  // namespace tamvo::os
