#pragma once

#include "os/audio_file_writer.h"

#include <QString>

#include <functional>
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
// The same a piece at a time, for files too long to hold whole: `sink` gets the mono samples in
// order as they are decoded, with the file described (its `mono` left empty), as the answer does.
using DecodedAudioSink = std::function<void(const DecodedAudio& file, const float* mono, size_t count)>;
std::optional<DecodedAudio> decodeAudioFile(const QString& path, const DecodedAudioSink& sink);

}  // namespace tamvo::os
