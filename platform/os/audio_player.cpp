#include "os/audio_player.h"

namespace tamvo::os {

QString AudioPlayerError::description() const {
    QString text = code == Code::unsupportedFormat ? QStringLiteral("The audio data could not be decoded.")
                                                   : QStringLiteral("No audio output is available.");
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

AudioPlayer::~AudioPlayer() = default;

}  // namespace tamvo::os
