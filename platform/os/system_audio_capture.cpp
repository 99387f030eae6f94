#include "os/system_audio_capture.h"

namespace tamvo::os {

QString SystemAudioError::description() const {
    QString text;
    switch (code) {
    case Code::unavailable: text = QStringLiteral("System audio capture is not available."); break;
    case Code::notPermitted: text = QStringLiteral("System audio capture is not permitted."); break;
    case Code::startFailed: text = QStringLiteral("System audio capture could not be started."); break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

SystemAudioCapture::~SystemAudioCapture() = default;

}  // namespace tamvo::os
