#include "os/audio_input.h"

namespace tamvo::os {

int AudioBuffer::frameLength() const {
    if (format.sampleFormat == SampleFormat::float32)
        return floatChannels.empty() ? 0 : static_cast<int>(floatChannels.front().size());
    return int16Channels.empty() ? 0 : static_cast<int>(int16Channels.front().size());
}

AudioBuffer AudioBuffer::fromFloat(double sampleRate, int channels, const std::vector<float>& samples) {
    AudioBuffer buffer;
    buffer.format = {sampleRate, channels, SampleFormat::float32};
    buffer.floatChannels.assign(static_cast<size_t>(channels), samples);
    return buffer;
}

AudioBuffer AudioBuffer::fromInt16(double sampleRate, int channels, const std::vector<qint16>& samples) {
    AudioBuffer buffer;
    buffer.format = {sampleRate, channels, SampleFormat::int16};
    buffer.int16Channels.assign(static_cast<size_t>(channels), samples);
    return buffer;
}

QString AudioInputError::description() const {
    QString text = code == Code::noInputDevice ? QStringLiteral("No microphone is available.")
                                               : QStringLiteral("The microphone could not be started.");
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

AudioInput::~AudioInput() = default;

}  // namespace tamvo::os
