#pragma once

#include "os/audio_file_writer.h"

#include <QString>

#include <optional>
#include <vector>

namespace tamvo::os {

// AAC in MPEG-4 (".m4a") through FFmpeg: samples are converted with libswresample to the
// encoder's planar float format, gathered into whole encoder frames and muxed with their sample
// positions as time stamps. The file at the path must be creatable or already exist; an existing
// file keeps its permissions and is truncated.
class FfmpegAudioFileWriter final : public AudioFileWriter {
public:
    AudioFileCreation create(const QString& path, const AudioFileSettings& settings) override;
};

// An audio file decoded in full, its first stream's channels averaged into one.
struct DecodedAudio {
    QString container;
    QString codec;
    double sampleRate = 0;
    int channelCount = 0;
    int64_t bitRate = 0;
    std::vector<float> mono;

    double durationSeconds() const { return sampleRate > 0 ? static_cast<double>(mono.size()) / sampleRate : 0; }
};

// Reads any audio file FFmpeg knows; none when it cannot be opened or holds no audio stream.
std::optional<DecodedAudio> decodeAudioFile(const QString& path);

}  // namespace tamvo::os
