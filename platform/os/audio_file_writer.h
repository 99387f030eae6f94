#pragma once

#include "os/audio_input.h"

#include <QString>

#include <memory>
#include <optional>

namespace tamvo::os {

// How an audio file is encoded: AAC in an MPEG-4 (".m4a") container.
struct AudioFileSettings {
    double sampleRate = 44100;
    int channelCount = 1;
    int bitRate = 48000;
    // Above 0, the file is written in self-contained pieces of about this many seconds of audio,
    // each on disk as soon as it is complete: a writer that dies (a crash, SIGKILL) leaves a file
    // that plays up to its last piece. 0 writes one index at the finish, without which the file
    // cannot be read at all.
    double fragmentSeconds = 2;
    bool operator==(const AudioFileSettings&) const = default;
};

struct AudioFileError {
    enum class Code { createFailed, unsupportedFormat, writeFailed, finishFailed };
    Code code = Code::writeFailed;
    QString detail;
    QString description() const;
};

// One file being written. Not thread-safe: callers serialise writes under their own lock.
// Destroying an unfinished file finishes it.
class AudioFile {
public:
    virtual ~AudioFile();
    virtual QString path() const = 0;
    // Appends `buffer`, which must be float samples at the file's rate and channel count.
    virtual std::optional<AudioFileError> write(const AudioBuffer& buffer) = 0;
    // Writes what is left of the encoding and the container index; later writes fail.
    virtual std::optional<AudioFileError> finish() = 0;
};

struct AudioFileCreation {
    std::unique_ptr<AudioFile> file;
    std::optional<AudioFileError> error;
};

// Creates encoded audio files.
class AudioFileWriter {
public:
    virtual ~AudioFileWriter();
    // Creates (or truncates) the file at `path`.
    virtual AudioFileCreation create(const QString& path, const AudioFileSettings& settings) = 0;
};

}  // namespace tamvo::os
