#include "recorder_test_support.h"

#include "capture_log.h"

#include "support/test_env.h"

#include <QFile>

#include <cmath>

namespace tamvo::test {

std::vector<qint16> samplesOf(const QByteArray& pcm) {
    std::vector<qint16> samples;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        const auto lo = static_cast<quint8>(pcm[i]);
        const auto hi = static_cast<quint8>(pcm[i + 1]);
        samples.push_back(static_cast<qint16>(static_cast<quint16>(lo | (hi << 8))));
    }
    return samples;
}

QByteArray pcmOf(const std::vector<qint16>& samples) {
    QByteArray pcm;
    for (qint16 sample : samples) {
        const auto value = static_cast<quint16>(sample);
        pcm.append(static_cast<char>(value & 0xff));
        pcm.append(static_cast<char>(value >> 8));
    }
    return pcm;
}

quint32 wavU32(const QByteArray& wav, int offset) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<quint8>(wav[offset + i]);
    return value;
}

quint16 wavU16(const QByteArray& wav, int offset) {
    return static_cast<quint16>(static_cast<quint8>(wav[offset]) | (static_cast<quint8>(wav[offset + 1]) << 8));
}

QString captureLogText() {
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

qsizetype captureLogCount(const QString& needle) { return captureLogText().count(needle); }

SystemLogLines* SystemLogLines::s_current = nullptr;

SystemLogLines::SystemLogLines() {
    s_current = this;
    _previous = qInstallMessageHandler(&SystemLogLines::collect);
}

SystemLogLines::~SystemLogLines() {
    qInstallMessageHandler(_previous);
    s_current = nullptr;
}

void SystemLogLines::collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (!s_current) return;
    std::lock_guard guard(s_current->_lock);
    s_current->_lines << message;
}

QStringList SystemLogLines::lines() const {
    std::lock_guard guard(_lock);
    return _lines;
}

bool SystemLogLines::contains(const QString& line) const { return lines().contains(line); }

RecorderFixture::RecorderFixture() {
    auto input = std::make_unique<os::FakeAudioInput>();
    microphone = input.get();
    recorder = std::make_unique<VoiceRecorder>(std::move(input), permissions);
}

RecorderFixture::~RecorderFixture() {
    recorder.reset();
    settle();
}

void RecorderFixture::settle() { processEventsUntil([] { return false; }, 8); }

void RecorderFixture::advanceBy(int frames) {
    const double seconds = frames / microphone->inputFormat().sampleRate;
    clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

void RecorderFixture::feedTone(int frames, int perBuffer, float amplitude, double frequency) {
    for (int done = 0; done < frames; done += perBuffer) {
        const int count = std::min(perBuffer, frames - done);
        advanceBy(count);
        if (amplitude == 0) microphone->feedSilence(count);
        else microphone->feedTone(frequency, amplitude, count);
        settle();
    }
}

void RecorderFixture::feedLevels(const std::vector<float>& levels, int perBuffer) {
    const os::AudioFormat format = microphone->inputFormat();
    for (float level : levels) {
        std::vector<float> samples(static_cast<size_t>(perBuffer));
        for (int i = 0; i < perBuffer; ++i) samples[static_cast<size_t>(i)] = (i % 2 == 0) ? level : -level;
        advanceBy(perBuffer);
        microphone->feed(os::AudioBuffer::fromFloat(format.sampleRate, format.channelCount, samples));
        settle();
    }
}

}  // namespace tamvo::test
