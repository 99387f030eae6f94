#pragma once

#include "os/audio_file_writer.h"

#include <map>
#include <memory>
#include <mutex>

namespace tamvo::os {

// Writes real files whose size follows the audio written (raw float samples, no encoding), so
// size checks and deletion work on disk, and keeps a record per path.
class FakeAudioFileWriter final : public AudioFileWriter {
public:
    struct Record {
        AudioFileSettings settings;
        qint64 framesWritten = 0;
        int writes = 0;
        bool finished = false;
    };

    FakeAudioFileWriter();
    ~FakeAudioFileWriter() override;

    AudioFileCreation create(const QString& path, const AudioFileSettings& settings) override;

    // The next creations fail with `error` (nullopt: they work again).
    void failCreation(std::optional<AudioFileError> error);
    // Writes to files created from now on fail after `successfulWrites` writes succeeded.
    void failWritesAfter(int successfulWrites);

    // The record of the last file created at `path`, when there is one.
    std::optional<Record> record(const QString& path) const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace tamvo::os
