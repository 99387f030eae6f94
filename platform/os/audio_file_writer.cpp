#include "os/audio_file_writer.h"

namespace tamvo::os {

QString AudioFileError::description() const {
    QString text;
    switch (code) {
    case Code::createFailed: text = QStringLiteral("The audio file could not be created."); break;
    case Code::unsupportedFormat: text = QStringLiteral("The audio does not match the file's format."); break;
    case Code::writeFailed: text = QStringLiteral("The audio file could not be written."); break;
    case Code::finishFailed: text = QStringLiteral("The audio file could not be completed."); break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char(' ') + detail;
}

AudioFile::~AudioFile() = default;
AudioFileWriter::~AudioFileWriter() = default;

}  // namespace tamvo::os
