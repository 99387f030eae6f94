#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace tamvo::os {

struct AudioPlayerError {
    enum class Code { unsupportedFormat, outputUnavailable };
    Code code = Code::unsupportedFormat;
    QString detail;
    QString description() const;
};

// Plays one encoded sound (WAV, MP3, Ogg, AAC) from memory at a time.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    ~AudioPlayer() override;

    // Prepares `encoded` for playback, replacing (and stopping) the previous sound. Fails at once
    // when the bytes are no sound the player can decode.
    virtual std::optional<AudioPlayerError> load(const QByteArray& encoded) = 0;
    // Starts the loaded sound; false when nothing is loaded or playback could not start.
    virtual bool play() = 0;
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;

signals:
    // The sound ended by itself: played through, or broke off because decoding failed late.
    void finished(bool successfully);
};

}  // namespace tamvo::os
