#pragma once

#include "capture/voice_recorder.h"

#include "clock/virtual_clock.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_permissions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "support/qt_printers.h"

namespace tamvo::test {

// 16-bit little-endian PCM to samples and back.
std::vector<qint16> samplesOf(const QByteArray& pcm);
QByteArray pcmOf(const std::vector<qint16>& samples);

// Reads a little-endian unsigned field of a WAV image.
quint32 wavU32(const QByteArray& wav, int offset);
quint16 wavU16(const QByteArray& wav, int offset);

// The desktop log as written so far.
QString captureLogText();
// How many lines of the desktop log contain `needle` right now.
qsizetype captureLogCount(const QString& needle);

// Collects the free-text system-log lines written while it lives.
class SystemLogLines {
public:
    SystemLogLines();
    ~SystemLogLines();
    SystemLogLines(const SystemLogLines&) = delete;
    SystemLogLines& operator=(const SystemLogLines&) = delete;

    QStringList lines() const;
    bool contains(const QString& line) const;

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static SystemLogLines* s_current;
    mutable std::mutex _lock;
    QStringList _lines;
    QtMessageHandler _previous = nullptr;
};

// A recorder over a scripted microphone, on a virtual clock.
class RecorderFixture : public ::testing::Test {
public:
    RecorderFixture();
    ~RecorderFixture() override;

    // Runs the queued level updates and configuration changes.
    void settle();
    // Moves the clock on by the length of `frames` frames of the microphone's format.
    void advanceBy(int frames);
    // `frames` frames of a tone (or silence at amplitude 0) in buffers of `perBuffer` frames. Each
    // buffer arrives after its own length of time, and its level update is delivered before the
    // next one.
    void feedTone(int frames, int perBuffer, float amplitude, double frequency = 220);
    // Buffers of the given levels (a square wave of that root mean square), timed and delivered
    // like feedTone's.
    void feedLevels(const std::vector<float>& levels, int perBuffer = 2048);

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    os::FakePermissions permissions;
    os::FakeAudioInput* microphone = nullptr;
    std::unique_ptr<VoiceRecorder> recorder;
};

}  // namespace tamvo::test
