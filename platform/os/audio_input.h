#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tamvo::os {

enum class SampleFormat { float32, int16 };

struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;
    SampleFormat sampleFormat = SampleFormat::float32;

    // A device with no sample rate or no channel delivers nothing.
    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    bool operator==(const AudioFormat&) const = default;
};

// A block of audio, one sample vector per channel (not interleaved). Exactly the vectors of the
// format's sample type are filled, every one `frameLength()` samples long.
struct AudioBuffer {
    AudioFormat format;
    std::vector<std::vector<float>> floatChannels;
    std::vector<std::vector<qint16>> int16Channels;

    int frameLength() const;
    // A float buffer of `channels` copies of `samples`.
    static AudioBuffer fromFloat(double sampleRate, int channels, const std::vector<float>& samples);
    // An int16 buffer of `channels` copies of `samples`.
    static AudioBuffer fromInt16(double sampleRate, int channels, const std::vector<qint16>& samples);
};

struct AudioInputError {
    enum class Code { noInputDevice, startFailed };
    Code code = Code::startFailed;
    QString detail;
    QString description() const;
};

// The default microphone. Buffers go to the tap on an audio thread, never the main thread;
// the tap must hand data over under its own locks.
class AudioInput : public QObject {
    Q_OBJECT
public:
    using Tap = std::function<void(const AudioBuffer&)>;

    ~AudioInput() override;

    // The device's native format; invalid when there is no input device.
    virtual AudioFormat inputFormat() const = 0;
    // Installs `tap` (replacing any earlier one) and starts capture in the device's format.
    virtual std::optional<AudioInputError> start(int framesPerBuffer, Tap tap) = 0;
    // Stops capture and removes the tap. Safe when stopped.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Drops the device connection and opens a fresh one, which may see a different format.
    virtual void rebuild() = 0;
    // The localized name of the default input device, when there is one.
    virtual std::optional<QString> defaultDeviceName() const = 0;

signals:
    // The device or its format changed (plugged, unplugged, default changed); a running capture
    // may have stopped by itself.
    void configurationChanged();
};

}  // namespace tamvo::os
