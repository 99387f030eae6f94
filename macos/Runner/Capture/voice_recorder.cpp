#include "voice_recorder.h"

namespace tamvo {

VoiceRecorderError::VoiceRecorderError(Code code) : _code(code), _what(description(code).toUtf8()) {}

QString VoiceRecorderError::description() const { return description(_code); }

QString VoiceRecorderError::description(Code code) {
    switch (code) {
    case Code::microphonePermissionDenied:
        return QStringLiteral("Microphone access is required for voice dictation. Enable it in System Settings → "
                              "Privacy & Security → Microphone.");
    case Code::engineStartFailed:
        return QStringLiteral("Couldn't start the microphone. Quit the meeting app if it still holds the mic, then try again.");
    case Code::noInputDevice:
        return QStringLiteral("No microphone is available (device busy or disconnected after a call).");
    case Code::notRecording:
        return QStringLiteral("Not currently recording.");
    case Code::emptyAudio:
        return QStringLiteral("No audio was captured. Try speaking a little longer.");
    }
    return {};
}

VoiceRecorder::~VoiceRecorder() = default;

}  // namespace tamvo
