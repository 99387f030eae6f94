#include "os/linux/loaded_audio_file_writer.h"

#include "os/linux/loadable_module.h"

#include <QCoreApplication>
#include <QDir>

namespace tamvo::os {

LoadedAudioFileWriter::LoadedAudioFileWriter(QString modulePath) : _modulePath(std::move(modulePath)) {}

QString LoadedAudioFileWriter::defaultModulePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libtamvo_audio_encoder.so"));
}

AudioFileWriter* LoadedAudioFileWriter::loaded() {
    // Recorders create their files on their own queues; the module is loaded once, by the first.
    const std::lock_guard guard(_lock);
    if (_tried) return _writer.get();
    _tried = true;
    using Create = AudioFileWriter* (*)();
    const auto create = reinterpret_cast<Create>(loadModuleEntry(_modulePath, kAudioFileWriterEntryPoint, _loadError));
    if (!create) return nullptr;
    _writer.reset(create());
    if (!_writer) _loadError = QStringLiteral("%1 made no writer").arg(_modulePath);
    return _writer.get();
}

AudioFileCreation LoadedAudioFileWriter::create(const QString& path, const AudioFileSettings& settings) {
    if (AudioFileWriter* writer = loaded()) return writer->create(path, settings);
    return {nullptr, AudioFileError{AudioFileError::Code::createFailed,
                                    QStringLiteral("The audio encoder could not be loaded: %1").arg(_loadError)}};
}

}  // namespace tamvo::os
