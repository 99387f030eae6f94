#include "os/fake/fake_audio_file_writer.h"

#include <QFile>

namespace tamvo::os {

struct FakeAudioFileWriter::State {
    std::mutex mutex;
    std::map<QString, Record> records;
    std::optional<AudioFileError> creationFailure;
    std::optional<int> writesBeforeFailure;
};

namespace {

class FakeAudioFile final : public AudioFile {
public:
    FakeAudioFile(std::shared_ptr<FakeAudioFileWriter::State> state, QString path, AudioFileSettings settings,
                  std::optional<int> writesBeforeFailure)
        : _state(std::move(state)), _file(path), _settings(settings), _writesLeft(writesBeforeFailure) {}

    ~FakeAudioFile() override { finish(); }

    bool open() { return _file.open(QIODevice::WriteOnly | QIODevice::Truncate); }

    QString path() const override { return _file.fileName(); }

    std::optional<AudioFileError> write(const AudioBuffer& buffer) override {
        if (_finished) return AudioFileError{AudioFileError::Code::writeFailed, QStringLiteral("The file is finished.")};
        if (buffer.format.sampleFormat != SampleFormat::float32 || buffer.format.sampleRate != _settings.sampleRate ||
            buffer.format.channelCount != _settings.channelCount)
            return AudioFileError{AudioFileError::Code::unsupportedFormat, {}};
        if (_writesLeft && (*_writesLeft)-- <= 0) return AudioFileError{AudioFileError::Code::writeFailed, {}};
        for (const std::vector<float>& channel : buffer.floatChannels) {
            const auto bytes = static_cast<qint64>(channel.size() * sizeof(float));
            if (_file.write(reinterpret_cast<const char*>(channel.data()), bytes) != bytes)
                return AudioFileError{AudioFileError::Code::writeFailed, _file.errorString()};
        }
        std::lock_guard lock(_state->mutex);
        FakeAudioFileWriter::Record& record = _state->records[path()];
        record.framesWritten += buffer.frameLength();
        ++record.writes;
        return std::nullopt;
    }

    std::optional<AudioFileError> finish() override {
        if (_finished) return std::nullopt;
        _finished = true;
        _file.close();
        std::lock_guard lock(_state->mutex);
        _state->records[path()].finished = true;
        return std::nullopt;
    }

private:
    std::shared_ptr<FakeAudioFileWriter::State> _state;
    QFile _file;
    AudioFileSettings _settings;
    std::optional<int> _writesLeft;
    bool _finished = false;
};

}  // namespace

FakeAudioFileWriter::FakeAudioFileWriter() : _state(std::make_shared<State>()) {}

FakeAudioFileWriter::~FakeAudioFileWriter() = default;

AudioFileCreation FakeAudioFileWriter::create(const QString& path, const AudioFileSettings& settings) {
    std::optional<int> writesBeforeFailure;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->creationFailure) return AudioFileCreation{nullptr, _state->creationFailure};
        writesBeforeFailure = _state->writesBeforeFailure;
    }
    auto file = std::make_unique<FakeAudioFile>(_state, path, settings, writesBeforeFailure);
    if (!file->open()) return AudioFileCreation{nullptr, AudioFileError{AudioFileError::Code::createFailed, path}};
    std::lock_guard lock(_state->mutex);
    _state->records[path] = Record{settings, 0, 0, false};
    return AudioFileCreation{std::move(file), std::nullopt};
}

void FakeAudioFileWriter::failCreation(std::optional<AudioFileError> error) {
    std::lock_guard lock(_state->mutex);
    _state->creationFailure = std::move(error);
}

void FakeAudioFileWriter::failWritesAfter(int successfulWrites) {
    std::lock_guard lock(_state->mutex);
    _state->writesBeforeFailure = successfulWrites;
}

std::optional<FakeAudioFileWriter::Record> FakeAudioFileWriter::record(const QString& path) const {
    std::lock_guard lock(_state->mutex);
    const auto found = _state->records.find(path);
    if (found == _state->records.end()) return std::nullopt;
    return found->second;
}

}  // namespace tamvo::os
