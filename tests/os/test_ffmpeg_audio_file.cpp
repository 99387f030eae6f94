#include "os/linux/ffmpeg_audio_file.h"
#include "os/linux/loaded_audio_file_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <numbers>

namespace tamvo::os {
namespace test_ffmpeg_audio_file {

// `seconds` of a sine at `hz`, peak `amplitude`, in buffers of `frames`.
std::vector<AudioBuffer> sine(double rate, double seconds, double hz, float amplitude, int frames) {
    std::vector<AudioBuffer> buffers;
    const auto total = static_cast<int64_t>(rate * seconds);
    for (int64_t start = 0; start < total; start += frames) {
        std::vector<float> samples;
        for (int64_t i = start; i < std::min<int64_t>(start + frames, total); ++i)
            samples.push_back(amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
        buffers.push_back(AudioBuffer::fromFloat(rate, 1, samples));
    }
    return buffers;
}

// Rising zero crossings a second.
double frequencyOf(const std::vector<float>& samples, double rate) {
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    return samples.empty() ? 0 : crossings * rate / static_cast<double>(samples.size());
}

// A file holds the `seconds` written. A decoder that skips no samples of a fragmented file also
// plays the encoder's start-up frame and the padding of its last frame: at most two frames more.
bool holdsLength(const DecodedAudio& decoded, double seconds) {
    const double frames = 2 * 1024 / 44100.0;
    return decoded.durationSeconds() >= seconds - 0.001 && decoded.durationSeconds() <= seconds + frames + 0.001;
}

TEST(FfmpegAudioFile, WritesAacInMpeg4ThatDecodesToTheSameToneAndLength) {
    QTemporaryDir dir;
    FfmpegAudioFileWriter writer;
    // Buffer sizes that never match the encoder's frame, and the 1881 frames of a 48 kHz tap.
    for (const int frames : {441, 1881, 4096}) {
        const QString path = dir.filePath(QStringLiteral("tone_%1.m4a").arg(frames));
        AudioFileCreation created = writer.create(path, AudioFileSettings{});
        ASSERT_TRUE(created.file) << (created.error ? created.error->description().toStdString() : "");
        for (const AudioBuffer& buffer : sine(44100, 2.0, 440, 0.5f, frames)) EXPECT_FALSE(created.file->write(buffer));
        EXPECT_FALSE(created.file->finish());

        const std::optional<DecodedAudio> decoded = decodeAudioFile(path);
        ASSERT_TRUE(decoded) << frames;
        EXPECT_TRUE(decoded->container.contains(QStringLiteral("mp4"))) << decoded->container.toStdString();
        EXPECT_EQ(decoded->codec, "aac");
        EXPECT_EQ(decoded->sampleRate, 44100);
        EXPECT_EQ(decoded->channelCount, 1);
        EXPECT_TRUE(holdsLength(*decoded, 2.0)) << decoded->durationSeconds() << " s from buffers of " << frames;
        EXPECT_NEAR(frequencyOf(decoded->mono, 44100), 440, 5);
        // 48 kbit/s: two seconds take about 12 kB, far from the 352 kB of the raw samples.
        EXPECT_LT(QFile(path).size(), 20000);
        EXPECT_GT(QFile(path).size(), 8192);
    }
}

// What is on disk while a file is still being written, as a writer killed at that moment leaves it.
std::optional<DecodedAudio> decodeAsLeft(const QString& path, const QString& copy, qint64 cutBytes = 0) {
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) return std::nullopt;
    if (cutBytes > 0) {
        QFile cut(copy);
        if (!cut.resize(cut.size() - cutBytes)) return std::nullopt;
    }
    return decodeAudioFile(copy);
}

TEST(FfmpegAudioFile, AFileLeftUnfinishedPlaysUpToItsLastFragment) {
    QTemporaryDir dir;
    FfmpegAudioFileWriter writer;
    const QString path = dir.filePath(QStringLiteral("recording.m4a"));
    AudioFileCreation created = writer.create(path, AudioFileSettings{});
    ASSERT_TRUE(created.file);
    ASSERT_EQ(AudioFileSettings{}.fragmentSeconds, 2);
    for (const AudioBuffer& buffer : sine(44100, 7.0, 440, 0.5f, 1881)) ASSERT_FALSE(created.file->write(buffer));

    // Seven seconds written: the fragments of the first six are on disk, the rest still in memory.
    std::optional<DecodedAudio> left = decodeAsLeft(path, dir.filePath(QStringLiteral("left.m4a")));
    ASSERT_TRUE(left);
    EXPECT_GE(left->durationSeconds(), 5.0);
    EXPECT_LE(left->durationSeconds(), 7.0);
    EXPECT_NEAR(frequencyOf(left->mono, 44100), 440, 5);
    // A write cut short in the middle leaves the fragments before it.
    left = decodeAsLeft(path, dir.filePath(QStringLiteral("cut.m4a")), 300);
    ASSERT_TRUE(left);
    EXPECT_GE(left->durationSeconds(), 3.0);

    EXPECT_FALSE(created.file->finish());
    const std::optional<DecodedAudio> whole = decodeAudioFile(path);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(holdsLength(*whole, 7.0)) << whole->durationSeconds();
}

TEST(FfmpegAudioFile, WithoutFragmentsNothingIsReadableBeforeTheFinish) {
    QTemporaryDir dir;
    FfmpegAudioFileWriter writer;
    const QString path = dir.filePath(QStringLiteral("plain.m4a"));
    AudioFileSettings settings;
    settings.fragmentSeconds = 0;
    AudioFileCreation created = writer.create(path, settings);
    ASSERT_TRUE(created.file);
    for (const AudioBuffer& buffer : sine(44100, 3.0, 440, 0.5f, 1881)) ASSERT_FALSE(created.file->write(buffer));
    const std::optional<DecodedAudio> left = decodeAsLeft(path, dir.filePath(QStringLiteral("left.m4a")));
    EXPECT_TRUE(!left || left->mono.empty());
    EXPECT_FALSE(created.file->finish());
    ASSERT_TRUE(decodeAudioFile(path));
}

TEST(FfmpegAudioFile, KeepsThePermissionsOfTheFileItWritesInto) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("private.m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old contents");
    file.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    FfmpegAudioFileWriter writer;
    AudioFileCreation created = writer.create(path, AudioFileSettings{});
    ASSERT_TRUE(created.file);
    EXPECT_FALSE(created.file->finish());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The old contents are gone: what is there now is the container's header.
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_FALSE(written.readAll().contains("old contents"));
}

TEST(FfmpegAudioFile, RefusesWhatItCannotWrite) {
    QTemporaryDir dir;
    FfmpegAudioFileWriter writer;
    EXPECT_FALSE(writer.create(dir.filePath(QStringLiteral("missing/folder/x.m4a")), AudioFileSettings{}).file);
    EXPECT_FALSE(writer.create(dir.filePath(QStringLiteral("x.m4a")), AudioFileSettings{0, 1, 48000}).file);

    AudioFileCreation created = writer.create(dir.filePath(QStringLiteral("y.m4a")), AudioFileSettings{});
    ASSERT_TRUE(created.file);
    const std::optional<AudioFileError> wrongRate = created.file->write(AudioBuffer::fromFloat(48000, 1, {0.1f}));
    ASSERT_TRUE(wrongRate);
    EXPECT_EQ(wrongRate->code, AudioFileError::Code::unsupportedFormat);
    EXPECT_TRUE(created.file->write(AudioBuffer::fromInt16(44100, 1, {1, 2})));
    EXPECT_FALSE(created.file->finish());
    EXPECT_TRUE(created.file->write(AudioBuffer::fromFloat(44100, 1, {0.1f})));
    EXPECT_FALSE(decodeAudioFile(dir.filePath(QStringLiteral("absent.m4a"))));
}

// The app reaches the encoder through the library it loads on the first recording.
TEST(LoadedAudioFileWriter, CreatesFilesThroughTheLoadedEncoder) {
    QTemporaryDir dir;
    // The tests are built beside the encoder library, as the app is.
    LoadedAudioFileWriter writer(LoadedAudioFileWriter::defaultModulePath());
    const QString path = dir.filePath(QStringLiteral("loaded.m4a"));
    AudioFileCreation created = writer.create(path, AudioFileSettings{});
    ASSERT_TRUE(created.file) << (created.error ? created.error->description().toStdString() : std::string());
    for (const AudioBuffer& buffer : sine(44100, 0.5, 440, 0.5f, 1024)) ASSERT_FALSE(created.file->write(buffer));
    ASSERT_FALSE(created.file->finish());
    const std::optional<DecodedAudio> decoded = decodeAudioFile(path);
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(decoded->durationSeconds(), 0.5, 0.05);
}

TEST(LoadedAudioFileWriter, AMissingEncoderFailsEachCreationWithItsReason) {
    QTemporaryDir dir;
    LoadedAudioFileWriter writer(dir.filePath(QStringLiteral("libabsent.so")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const AudioFileCreation created = writer.create(dir.filePath(QStringLiteral("x.m4a")), AudioFileSettings{});
        EXPECT_FALSE(created.file);
        ASSERT_TRUE(created.error);
        EXPECT_EQ(created.error->code, AudioFileError::Code::createFailed);
        EXPECT_TRUE(created.error->description().contains(QStringLiteral("The audio encoder could not be loaded")))
            << created.error->description().toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.m4a"))));
}

}  // namespace test_ffmpeg_audio_file
}  // namespace tamvo::os
