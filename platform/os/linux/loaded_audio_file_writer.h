#pragma once

#include "os/audio_file_writer.h"

#include <QString>

#include <memory>
#include <mutex>

namespace tamvo::os {

// The name of the function the encoder module exports: it returns a new writer the caller owns.
inline constexpr char kAudioFileWriterEntryPoint[] = "tamvo_create_audio_file_writer";

// An AudioFileWriter whose encoder lives in a module of its own, loaded when the first file is
// created: the encoder's libraries are many, and an app that never records should not load them
// on every start. A module that cannot be loaded fails each creation with a clear reason.
class LoadedAudioFileWriter final : public AudioFileWriter {
public:
    explicit LoadedAudioFileWriter(QString modulePath);

    // The encoder module beside the running executable.
    static QString defaultModulePath();

    AudioFileCreation create(const QString& path, const AudioFileSettings& settings) override;

private:
    AudioFileWriter* loaded();

    const QString _modulePath;
    std::mutex _lock;
    bool _tried = false;
    QString _loadError;
    std::unique_ptr<AudioFileWriter> _writer;
};

}  // namespace tamvo::os
