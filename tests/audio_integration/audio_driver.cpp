// Drives the Linux audio layer against a real sound server that the calling script set up: it
// writes test tones, records through the microphone, watches for configuration changes and plays
// sounds. Each command prints one line a check and ends with status 1 when any check failed.
//
//   tamvo-audio-driver tone <file.wav> rate=<Hz> seconds=<s> amplitude=<0..1> hz=<f1>[,<f2>...]
//       One sine a channel (the channel count is the number of frequencies), 16-bit PCM.
//   tamvo-audio-driver capture seconds=<s> hz=<f1>[,<f2>...] amplitude=<a> rate=<Hz> format=float|int16
//       Records the default input in its own format; the channels must carry the given tones.
//   tamvo-audio-driver record hz=<f> amplitude=<a>
//       A one-second take through the microphone recorder (VoiceRecorder over QtAudioInput and
//       LinuxPermissions): its WAV must be 16 kHz mono 16-bit and carry the tone.
//   tamvo-audio-driver config-change expect=<device description> rate=<Hz> -- <command...>
//       Runs the command (which changes the default input) and expects configurationChanged().
//   tamvo-audio-driver play <file.wav> seconds=<s> hz=<f> amplitude=<a>
//       Plays the file through the player while recording the default input (the monitor of
//       the output): the tone must be heard, and the player must end by itself.
//   tamvo-audio-driver play-broken <good.wav>
//       A header that passes the sniffing with nothing decodable behind it, and bytes that are
//       no sound at all; then the good sound must still play.
//   tamvo-audio-driver listen
//       Records the default input until it delivers (opens a monitor chain for the next steps).
//   tamvo-audio-driver meeting seconds=<s> mic-hz=<f> system-hz=<f> amplitude=<a> system-amplitude=<a> folder=<dir>
//       Records a meeting with the dual recorder (the default input, the default sink's monitor,
//       AAC files in the folder) while the script plays one tone into the input's sink and another
//       into the default sink; both files must decode as 44.1 kHz mono AAC of about that length,
//       each with its own tone.
//   tamvo-audio-driver holds-tone <file> hz=<f> amplitude=<a> seconds=<s> [codec=<name>]
//       The file decodes (as that codec) and holds at least the given seconds of the tone at its
//       level, in 100 ms blocks where it sounds; its frequency is the tone's.
//   tamvo-audio-driver lose-input [restart=<program>] -- <command...>
//       Starts a capture, runs the command (which takes the input away: the sound server ends)
//       and expects the capture to stop by itself and the next start to fail; then runs the
//       restart program (a new server with another default input) and expects one
//       configurationChanged().

#include "capture/dual_audio_recorder.h"
#include "capture/voice_recorder.h"
#include "os/linux/ffmpeg_audio_file.h"
#include "os/linux/pulse_system_audio_capture.h"
#include "os/linux/linux_permissions.h"
#include "os/linux/qt_audio_input.h"
#include "os/linux/qt_audio_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <vector>

using namespace tamvo::os;

namespace {

int g_failures = 0;

void check(bool ok, const QString& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

QMap<QString, QString> options(const QStringList& args) {
    QMap<QString, QString> out;
    for (const QString& a : args) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq > 0) out.insert(a.left(eq), a.mid(eq + 1));
    }
    return out;
}

std::vector<double> frequencies(const QString& list) {
    std::vector<double> out;
    for (const QString& f : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) out.push_back(f.toDouble());
    return out;
}

// Runs the event loop for `ms` milliseconds, or until `done` answers true.
void runFor(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (done && done()) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void appendLe16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLe32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

QByteArray toneWav(int rate, double seconds, double amplitude, const std::vector<double>& hz) {
    const int channels = int(hz.size());
    const qint64 frames = qint64(std::llround(rate * seconds));
    QByteArray pcm;
    pcm.reserve(frames * channels * 2);
    for (qint64 i = 0; i < frames; ++i) {
        for (double f : hz) {
            const double v = amplitude * std::sin(2 * std::numbers::pi * f * double(i) / rate);
            appendLe16(pcm, quint16(qint16(std::lround(v * 32767))));
        }
    }
    QByteArray wav("RIFF");
    appendLe32(wav, quint32(pcm.size() + 36));
    wav.append("WAVEfmt ");
    appendLe32(wav, 16);
    appendLe16(wav, 1);
    appendLe16(wav, quint16(channels));
    appendLe32(wav, quint32(rate));
    appendLe32(wav, quint32(rate * channels * 2));
    appendLe16(wav, quint16(channels * 2));
    appendLe16(wav, 16);
    wav.append("data");
    appendLe32(wav, quint32(pcm.size()));
    return wav + pcm;
}

double dbfs(double rms) { return 20 * std::log10(std::max(rms, 1e-9)); }

// The tone's level: a sine of peak a has an RMS of a/√2.
double toneDbfs(double amplitude) { return dbfs(amplitude / std::numbers::sqrt2); }

struct Measure {
    double rms = 0;
    double hz = 0;
};

// RMS and frequency of `samples`. The frequency comes from the median period between rising zero
// crossings (placed between samples by linear interpolation), so that a short gap in the test
// tone itself (the tone's player running late on a busy machine) cannot move it.
Measure measure(const std::vector<float>& samples, double rate) {
    Measure m;
    if (samples.empty()) return m;
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    m.rms = std::sqrt(sum / double(samples.size()));
    std::vector<double> crossings;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        if (a < 0 && b >= 0) crossings.push_back(double(i - 1) + a / (a - b));
    }
    if (crossings.size() < 3) return m;
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + qsizetype(periods.size() / 2), periods.end());
    m.hz = rate / periods[periods.size() / 2];
    return m;
}

// The 100 ms blocks of `samples` that sound at half the tone's level or more. The tone's player,
// late on a busy machine, leaves its sink silent for moments, and the capture then holds silence
// that is no fault of the path under test.
std::vector<float> soundingBlocks(const std::vector<float>& samples, double rate, double amplitude) {
    const auto block = static_cast<size_t>(rate / 10);
    const double expected = amplitude / std::numbers::sqrt2;
    std::vector<float> sounding;
    for (size_t start = 0; block > 0 && start + block <= samples.size(); start += block) {
        const std::vector<float> part(samples.begin() + qsizetype(start), samples.begin() + qsizetype(start + block));
        if (measure(part, rate).rms >= expected / 2) sounding.insert(sounding.end(), part.begin(), part.end());
    }
    return sounding;
}

// Frequency within 2 % (the median period of a clean tone is exact to a fraction of a sample) and
// level within 1 dB, where the tone sounds. Every step between the tone file and the capture has
// unity gain (stream, sink, monitor and remapped source all at 100 %); what remains is the
// resampler's pass-band ripple and 16-bit rounding, both far below 0.1 dB.
void checkTone(const QString& label, const std::vector<float>& samples, double rate, double hz, double amplitude) {
    const std::vector<float> sounding = soundingBlocks(samples, rate, amplitude);
    check(!sounding.empty(), QStringLiteral("%1: the tone sounds (%2 s of %3 s)")
                                 .arg(label)
                                 .arg(double(sounding.size()) / rate, 0, 'f', 1)
                                 .arg(double(samples.size()) / rate, 0, 'f', 1));
    if (sounding.empty()) return;
    const Measure m = measure(sounding, rate);
    check(std::abs(m.hz - hz) <= hz * 0.02, QStringLiteral("%1: frequency %2 Hz (tone %3 Hz)").arg(label).arg(m.hz, 0, 'f', 1).arg(hz));
    const double level = dbfs(m.rms);
    const double expected = toneDbfs(amplitude);
    check(std::abs(level - expected) <= 1.0,
          QStringLiteral("%1: level %2 dBFS (tone %3 dBFS)").arg(label).arg(level, 0, 'f', 2).arg(expected, 0, 'f', 2));
}

// Collects what the tap hands over, on the capture thread.
struct Collector {
    std::mutex mutex;
    std::vector<AudioBuffer> buffers;
    QThread* mainThread = QThread::currentThread();
    bool onMainThread = false;

    AudioInput::Tap tap() {
        return [this](const AudioBuffer& buffer) {
            std::lock_guard lock(mutex);
            if (QThread::currentThread() == mainThread) onMainThread = true;
            buffers.push_back(buffer);
        };
    }

    size_t count() {
        std::lock_guard lock(mutex);
        return buffers.size();
    }

    // One channel as floats in -1..1.
    std::vector<float> channel(int index) {
        std::lock_guard lock(mutex);
        std::vector<float> out;
        for (const AudioBuffer& b : buffers) {
            if (b.format.sampleFormat == SampleFormat::float32) {
                const auto& c = b.floatChannels.at(size_t(index));
                out.insert(out.end(), c.begin(), c.end());
            } else {
                for (qint16 s : b.int16Channels.at(size_t(index))) out.push_back(float(s) / 32767.0f);
            }
        }
        return out;
    }
};

constexpr int kFramesPerBuffer = 2048;

int capture(const QMap<QString, QString>& opt) {
    QtAudioInput input;
    const std::vector<double> hz = frequencies(opt.value(QStringLiteral("hz")));
    const double amplitude = opt.value(QStringLiteral("amplitude")).toDouble();
    const double seconds = opt.value(QStringLiteral("seconds"), QStringLiteral("1")).toDouble();
    const AudioFormat format = input.inputFormat();
    const SampleFormat wantedSampleFormat =
        opt.value(QStringLiteral("format")) == QLatin1String("int16") ? SampleFormat::int16 : SampleFormat::float32;
    check(format == AudioFormat{opt.value(QStringLiteral("rate")).toDouble(), int(hz.size()), wantedSampleFormat},
          QStringLiteral("input format %1 Hz, %2 channels, %3")
              .arg(format.sampleRate)
              .arg(format.channelCount)
              .arg(format.sampleFormat == SampleFormat::float32 ? "float" : "int16"));
    check(input.defaultDeviceName().has_value(), QStringLiteral("default input: %1").arg(input.defaultDeviceName().value_or("none")));
    check(!input.isRunning(), QStringLiteral("not running before start"));

    Collector collector;
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto error = input.start(kFramesPerBuffer, collector.tap());
    check(!error, QStringLiteral("start: %1").arg(error ? error->description() : QStringLiteral("started")));
    if (error) return 1;
    check(input.isRunning(), QStringLiteral("running after start"));
    // Once buffers flow and the stream has settled, the wanted span's buffers, however late a busy
    // machine delivers them.
    runFor(5000, [&] { return collector.count() > 0; });
    check(collector.count() > 0, QStringLiteral("buffers flow"));
    runFor(300);
    const size_t skip = collector.count();
    const auto wanted = size_t(std::lround(seconds * format.sampleRate / kFramesPerBuffer));
    runFor(int(seconds * 10000), [&] { return collector.count() >= skip + wanted; });
    const double elapsedSeconds = double(sinceStart.nsecsElapsed()) / 1e9;
    const size_t delivered = collector.count();
    input.stop();
    check(!input.isRunning(), QStringLiteral("not running after stop"));
    const size_t total = collector.count();
    runFor(300);
    check(collector.count() == total, QStringLiteral("no buffer after stop (%1 then %2)").arg(total).arg(collector.count()));
    check(!collector.onMainThread, QStringLiteral("buffers arrive off the main thread"));

    bool shapes = true;
    {
        std::lock_guard lock(collector.mutex);
        collector.buffers.erase(collector.buffers.begin(), collector.buffers.begin() + qsizetype(skip));
        for (const AudioBuffer& b : collector.buffers) {
            shapes = shapes && b.format == format && b.frameLength() == kFramesPerBuffer &&
                     (format.sampleFormat == SampleFormat::float32 ? b.floatChannels.size() : b.int16Channels.size()) ==
                         size_t(format.channelCount) &&
                     (format.sampleFormat == SampleFormat::float32 ? b.int16Channels.empty() : b.floatChannels.empty());
        }
    }
    check(delivered >= skip + wanted, QStringLiteral("%1 buffers of the span arrived (%2 wanted)").arg(delivered - skip).arg(wanted));
    // Live sound comes no faster than it plays: never more buffers since the start than its time
    // fills, and one in the making.
    const double playable = elapsedSeconds * format.sampleRate / kFramesPerBuffer;
    check(double(delivered) <= playable + 1,
          QStringLiteral("%1 buffers in %2 s since the start: no faster than the input plays (at most %3)")
              .arg(delivered)
              .arg(elapsedSeconds, 0, 'f', 2)
              .arg(playable + 1, 0, 'f', 1));
    check(shapes, QStringLiteral("every buffer: %1 frames, the input's format, one vector a channel").arg(kFramesPerBuffer));
    for (int c = 0; c < format.channelCount && c < int(hz.size()); ++c)
        checkTone(QStringLiteral("channel %1").arg(c), collector.channel(c), format.sampleRate, hz[size_t(c)], amplitude);
    return g_failures ? 1 : 0;
}

quint32 le32At(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16At(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }

int record(const QMap<QString, QString>& opt) {
    constexpr qsizetype kSecond = 32000;  // one second of 16 kHz mono 16-bit PCM
    tamvo::os::LinuxPermissions permissions;
    tamvo::VoiceRecorder recorder(std::make_unique<QtAudioInput>(), permissions);
    std::mutex mutex;
    QByteArray chunks;
    recorder.onPCMChunk = [&](const QByteArray& chunk) {
        std::lock_guard lock(mutex);
        chunks += chunk;
    };
    auto chunkBytes = [&] {
        std::lock_guard lock(mutex);
        return chunks.size();
    };
    QElapsedTimer sinceStart;
    sinceStart.start();
    try {
        recorder.start(true);
    } catch (const tamvo::VoiceRecorderError& e) {
        check(false, QStringLiteral("start: %1").arg(e.description()));
        return 1;
    }
    check(recorder.isRecording(), QStringLiteral("recording"));
    runFor(5000, [&] { return chunkBytes() > 0; });
    check(chunkBytes() > 0, QStringLiteral("audio flows"));
    // One second of take: it ends at the first chunk that completes the second.
    runFor(10000, [&] { return chunkBytes() >= kSecond; });
    const qint64 took = sinceStart.elapsed();
    QByteArray wav;
    try {
        wav = recorder.stop();
    } catch (const tamvo::VoiceRecorderError& e) {
        check(false, QStringLiteral("stop: %1").arg(e.description()));
        return 1;
    }
    check(!recorder.isRecording(), QStringLiteral("not recording after stop"));

    // The header, field by field.
    check(wav.size() >= 44 && wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt " && wav.mid(36, 4) == "data",
          QStringLiteral("RIFF/WAVE with fmt and data chunks"));
    if (wav.size() < 44) return 1;
    const quint32 dataBytes = le32At(wav, 40);
    check(le32At(wav, 4) == dataBytes + 36 && qsizetype(dataBytes) == wav.size() - 44,
          QStringLiteral("sizes: RIFF %1, data %2, file %3").arg(le32At(wav, 4)).arg(dataBytes).arg(wav.size()));
    check(le32At(wav, 16) == 16 && le16At(wav, 20) == 1 && le16At(wav, 22) == 1 && le32At(wav, 24) == 16000 &&
              le32At(wav, 28) == 32000 && le16At(wav, 32) == 2 && le16At(wav, 34) == 16,
          QStringLiteral("fmt: PCM, %1 channel, %2 Hz, %3 bytes/s, align %4, %5 bits")
              .arg(le16At(wav, 22)).arg(le32At(wav, 24)).arg(le32At(wav, 28)).arg(le16At(wav, 32)).arg(le16At(wav, 34)));

    // About a second: the take ends at the first chunk past it, and one delivery of the sound
    // server (normally one tap buffer; a few when the machine is busy and the server catches up)
    // can land before stop() shuts the tap. A tap buffer is at most 2048 input frames, 683 samples
    // of the take at 48 kHz; four of them are the margin.
    const AudioFormat input = QtAudioInput().inputFormat();
    const qsizetype perBuffer = 2 * qsizetype(std::ceil(2048 * 16000.0 / input.sampleRate));
    check(qsizetype(dataBytes) >= kSecond && qsizetype(dataBytes) <= kSecond + 4 * perBuffer,
          QStringLiteral("%1 data bytes for one second (%2 to %3)").arg(dataBytes).arg(kSecond).arg(kSecond + 4 * perBuffer));
    // Live sound comes no faster than it is played: a second of take cannot be complete before a
    // second has passed since the start, less the tap buffer that completes it. It may come later,
    // as late as a busy machine makes it (the data check above fails a take that never came).
    const qint64 bufferMs = qint64(std::ceil(2048 * 1000.0 / input.sampleRate));
    check(took >= 1000 - bufferMs,
          QStringLiteral("a second of take took a second to arrive (%1 ms since the start)").arg(took));
    {
        std::lock_guard lock(mutex);
        check(wav.mid(44) == chunks, QStringLiteral("the WAV holds exactly the chunks the tap produced (%1 bytes)").arg(chunks.size()));
    }
    const auto diagnostics = recorder.lastDiagnostics();
    check(diagnostics && diagnostics->pcmBytes == dataBytes && diagnostics->tap.sampleRate == int(input.sampleRate) &&
              diagnostics->tap.channels == input.channelCount && diagnostics->tap.buffers * perBuffer == qsizetype(dataBytes),
          QStringLiteral("diagnostics: %1 buffers of %2 Hz, %3 channels")
              .arg(diagnostics ? diagnostics->tap.buffers : -1)
              .arg(diagnostics ? diagnostics->tap.sampleRate : -1)
              .arg(diagnostics ? diagnostics->tap.channels : -1));

    std::vector<float> samples;
    for (qsizetype at = 44; at + 1 < wav.size(); at += 2) samples.push_back(float(qint16(le16At(wav, at))) / 32767.0f);
    checkTone(QStringLiteral("take"), samples, 16000, opt.value(QStringLiteral("hz")).toDouble(),
              opt.value(QStringLiteral("amplitude")).toDouble());
    return g_failures ? 1 : 0;
}

int configChange(const QMap<QString, QString>& opt, const QStringList& command) {
    QtAudioInput input;
    int changes = 0;
    QObject::connect(&input, &AudioInput::configurationChanged, &input, [&] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) changes = -1000;
        ++changes;
    });
    const std::optional<QString> before = input.defaultDeviceName();
    // The server's first answer arrives within milliseconds of the connection; it is the starting
    // point, so the change must come after it.
    runFor(1000);
    check(changes == 0, QStringLiteral("no change before the command (%1)").arg(changes));
    const int status = QProcess::execute(command.first(), command.mid(1));
    check(status == 0, QStringLiteral("command %1 (status %2)").arg(command.join(QLatin1Char(' '))).arg(status));
    runFor(5000, [&] { return changes != 0; });
    runFor(300);
    check(changes == 1, QStringLiteral("configurationChanged on the main thread, once (%1)").arg(changes));
    const std::optional<QString> after = input.defaultDeviceName();
    check(after == opt.value(QStringLiteral("expect")),
          QStringLiteral("default input %1 -> %2").arg(before.value_or("none"), after.value_or("none")));
    check(input.inputFormat().sampleRate == opt.value(QStringLiteral("rate")).toDouble(),
          QStringLiteral("input format follows: %1 Hz").arg(input.inputFormat().sampleRate));

    // A fresh capture opens the new default.
    input.rebuild();
    Collector collector;
    const auto error = input.start(kFramesPerBuffer, collector.tap());
    check(!error, QStringLiteral("start on the new default"));
    // A monitor chain that nothing listened to yet takes a moment to deliver.
    runFor(8000, [&] { return collector.count() >= 2; });
    input.stop();
    bool fromNew = collector.count() >= 2;
    {
        std::lock_guard lock(collector.mutex);
        for (const AudioBuffer& b : collector.buffers) fromNew = fromNew && b.format.sampleRate == opt.value(QStringLiteral("rate")).toDouble();
    }
    check(fromNew, QStringLiteral("buffers come from the new default (%1)").arg(collector.count()));
    return g_failures ? 1 : 0;
}

int play(const QString& path, const QMap<QString, QString>& opt) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        check(false, QStringLiteral("read %1").arg(path));
        return 1;
    }
    const QByteArray sound = file.readAll();
    const double seconds = opt.value(QStringLiteral("seconds")).toDouble();
    QtAudioPlayer player;
    QtAudioInput monitor;
    std::vector<bool> finishes;
    QObject::connect(&player, &AudioPlayer::finished, &player, [&](bool ok) { finishes.push_back(ok); });

    Collector collector;
    check(!monitor.start(kFramesPerBuffer, collector.tap()), QStringLiteral("listen to the output's monitor"));
    runFor(5000, [&] { return collector.count() > 0; });
    check(collector.count() > 0, QStringLiteral("the monitor delivers"));
    check(!player.load(sound).has_value(), QStringLiteral("load %1 bytes").arg(sound.size()));
    QElapsedTimer timer;
    timer.start();
    check(player.play(), QStringLiteral("play starts"));
    check(player.isPlaying(), QStringLiteral("playing after play()"));
    runFor(int(seconds * 1000) + 3000, [&] { return !finishes.empty(); });
    const qint64 took = timer.elapsed();
    runFor(300);
    monitor.stop();
    check(finishes == std::vector<bool>{true}, QStringLiteral("finished(true) once (%1 signals)").arg(finishes.size()));
    check(!player.isPlaying(), QStringLiteral("not playing after the end"));
    check(took >= seconds * 1000 * 0.8 && took <= seconds * 1000 + 2500,
          QStringLiteral("ended by itself after %1 ms (sound %2 ms)").arg(took).arg(seconds * 1000));

    // The part of the recording where the tone plays: the loudest stretch of its length.
    const AudioFormat format = monitor.inputFormat();
    std::vector<float> heard = collector.channel(0);
    const size_t window = size_t(seconds * format.sampleRate * 0.5);
    size_t best = 0;
    double bestEnergy = -1;
    for (size_t start = 0; start + window <= heard.size(); start += 512) {
        double e = 0;
        for (size_t i = start; i < start + window; i += 4) e += double(heard[i]) * heard[i];
        if (e > bestEnergy) {
            bestEnergy = e;
            best = start;
        }
    }
    if (heard.size() >= window)
        checkTone(QStringLiteral("heard on the output"), std::vector<float>(heard.begin() + qsizetype(best), heard.begin() + qsizetype(best + window)),
                  format.sampleRate, opt.value(QStringLiteral("hz")).toDouble(), opt.value(QStringLiteral("amplitude")).toDouble());
    else
        check(false, QStringLiteral("heard %1 samples").arg(heard.size()));

    // Stopped by hand: not playing, and no finished signal for it.
    check(!player.load(sound).has_value() && player.play(), QStringLiteral("plays again"));
    runFor(200);
    player.stop();
    check(!player.isPlaying(), QStringLiteral("not playing after stop()"));
    runFor(500);
    check(finishes.size() == 1, QStringLiteral("stop() reports no end (%1 signals)").arg(finishes.size()));
    return g_failures ? 1 : 0;
}

int playBroken(const QString& goodPath) {
    QFile file(goodPath);
    const QByteArray good = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QtAudioPlayer player;
    std::vector<bool> finishes;
    QObject::connect(&player, &AudioPlayer::finished, &player, [&](bool ok) { finishes.push_back(ok); });

    const auto refused = player.load(QByteArray("this is not a sound"));
    check(refused && refused->code == AudioPlayerError::Code::unsupportedFormat, QStringLiteral("plain bytes refused at load"));
    check(!player.play(), QStringLiteral("nothing to play after a refused load"));

    // A WAV header with nothing decodable behind it: refused when the decoder opens the data at
    // load (FFmpeg), else the sound ends by itself with finished(false). Never a player that
    // claims to play for ever.
    QByteArray broken("RIFF\xff\xff\x00\x00WAVEfmt \x10\x00\x00\x00", 20);
    broken.append(QByteArray(2000, '\x7f'));
    const auto loadError = player.load(broken);
    if (loadError) {
        check(loadError->code == AudioPlayerError::Code::unsupportedFormat,
              QStringLiteral("the decoder refused it at load: %1").arg(loadError->description()));
        check(!player.play(), QStringLiteral("a refused sound does not play"));
    } else {
        const bool started = player.play();
        runFor(5000, [&] { return !finishes.empty() || !started; });
        check(finishes == (started ? std::vector<bool>{false} : std::vector<bool>{}),
              QStringLiteral("a late decoding failure ends with finished(false) (%1 signals)").arg(finishes.size()));
    }
    runFor(500);
    check(!player.isPlaying(), QStringLiteral("not playing after the failure"));

    // The player recovers: a good sound after the broken one plays.
    check(!player.load(good).has_value() && player.play() && player.isPlaying(), QStringLiteral("a good sound plays after a broken one"));
    player.stop();
    return g_failures ? 1 : 0;
}

// Where a recording holds silence (blocks of 100 ms below -40 dBFS), as start times in seconds.
QString silentBlocks(const std::vector<float>& samples, double rate) {
    QStringList out;
    const auto block = static_cast<size_t>(rate / 10);
    for (size_t at = 0; block > 0 && at + block <= samples.size(); at += block) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i) sum += double(samples[i]) * samples[i];
        if (dbfs(std::sqrt(sum / double(block))) < -40) out << QString::number(double(at) / rate, 'f', 1);
    }
    return out.isEmpty() ? QStringLiteral("none") : out.join(QLatin1Char(' '));
}

int meeting(const QMap<QString, QString>& opt) {
    const double seconds = opt.value(QStringLiteral("seconds"), QStringLiteral("3")).toDouble();
    const double micHz = opt.value(QStringLiteral("mic-hz")).toDouble();
    const double systemHz = opt.value(QStringLiteral("system-hz")).toDouble();
    const double amplitude = opt.value(QStringLiteral("amplitude")).toDouble();
    const double systemAmplitude = opt.value(QStringLiteral("system-amplitude"), opt.value(QStringLiteral("amplitude"))).toDouble();
    const QString folder = opt.value(QStringLiteral("folder"));
    tamvo::DualAudioRecorder recorder(tamvo::DualAudioRecorder::Services{
        std::make_unique<QtAudioInput>(), std::make_unique<PulseSystemAudioCapture>(),
        std::make_shared<FfmpegAudioFileWriter>(), [folder] { return folder; }});

    bool started = false;
    QString startError;
    // The coroutine takes what it touches as parameters: a lambda's captures end with the lambda.
    auto starting = [](tamvo::DualAudioRecorder& r, bool& done, QString& error) -> QCoro::Task<void> {
        try {
            co_await r.startRecording();
        } catch (const tamvo::DualRecorderError& failure) {
            error = failure.description();
        }
        done = true;
    }(recorder, started, startError);
    runFor(10000, [&] { return started; });
    check(started && startError.isEmpty(), QStringLiteral("meeting: recording started %1").arg(startError));
    if (!started || !startError.isEmpty()) return 1;
    check(recorder.systemAudioAvailable(), QStringLiteral("meeting: system audio captured"));
    runFor(int(seconds * 1000));
    const tamvo::MeetingTake take = recorder.stopRecording();
    check(take.systemPath.has_value(), QStringLiteral("meeting: the system file holds audio"));

    const auto checkFile = [&](const QString& label, const QString& path, double hz, double amplitude) {
        const std::optional<DecodedAudio> decoded = decodeAudioFile(path);
        check(decoded.has_value(), QStringLiteral("%1: %2 decodes").arg(label, path));
        if (!decoded) return;
        check(decoded->codec == QLatin1String("aac") && decoded->sampleRate == 44100 && decoded->channelCount == 1,
              QStringLiteral("%1: %2 %3 Hz %4 channel(s)").arg(label, decoded->codec).arg(decoded->sampleRate).arg(decoded->channelCount));
        // The captures start within a buffer of the recording and end with it.
        check(std::abs(decoded->durationSeconds() - seconds) <= 0.5,
              QStringLiteral("%1: %2 s long (recorded %3 s)").arg(label).arg(decoded->durationSeconds(), 0, 'f', 2).arg(seconds));
        // The tone, away from the edges where a capture may begin before it or lag behind.
        const auto skip = static_cast<size_t>(decoded->sampleRate * 0.5);
        if (decoded->mono.size() <= 2 * skip) return;
        const std::vector<float> middle(decoded->mono.begin() + qsizetype(skip), decoded->mono.end() - qsizetype(skip));
        const Measure m = measure(middle, decoded->sampleRate);
        check(std::abs(m.hz - hz) <= hz * 0.02, QStringLiteral("%1: frequency %2 Hz (tone %3 Hz)").arg(label).arg(m.hz, 0, 'f', 1).arg(hz));
        // AAC at 48 kbit/s keeps a pure tone's level within a few tenths of a dB.
        const bool level = std::abs(dbfs(m.rms) - toneDbfs(amplitude)) <= 2.0;
        check(level, QStringLiteral("%1: level %2 dBFS (tone %3 dBFS)").arg(label).arg(dbfs(m.rms), 0, 'f', 2).arg(toneDbfs(amplitude), 0, 'f', 2));
        if (!level) std::printf("     silent 100 ms blocks of the file at: %s\n", qPrintable(silentBlocks(decoded->mono, decoded->sampleRate)));
    };
    checkFile(QStringLiteral("meeting microphone"), take.micPath, micHz, amplitude);
    if (take.systemPath) checkFile(QStringLiteral("meeting system audio"), *take.systemPath, systemHz, systemAmplitude);
    return g_failures == 0 ? 0 : 1;
}

// A meeting whose system audio stream is taken away (or whose default output changes) halfway:
// `command` runs at the middle; a new stream must take over by itself, and the system track's
// second half must hold the tone again.
int meetingSurvives(const QMap<QString, QString>& opt, const QStringList& command) {
    const double seconds = opt.value(QStringLiteral("seconds"), QStringLiteral("4")).toDouble();
    const double systemHz = opt.value(QStringLiteral("system-hz")).toDouble();
    const double systemAmplitude = opt.value(QStringLiteral("system-amplitude")).toDouble();
    const QString expectSource = opt.value(QStringLiteral("expect-source"));
    const QString folder = opt.value(QStringLiteral("folder"));
    auto capture = std::make_unique<PulseSystemAudioCapture>();
    PulseSystemAudioCapture* system = capture.get();
    int switches = 0;
    QString switchedTo;
    QString lost;
    QObject::connect(system, &SystemAudioCapture::sourceChanged, system, [&](const QString& source, const QString&) {
        ++switches;
        switchedTo = source;
    });
    QObject::connect(system, &SystemAudioCapture::stoppedWithError, system, [&](const QString& why) { lost = why; });
    tamvo::DualAudioRecorder recorder(tamvo::DualAudioRecorder::Services{
        std::make_unique<QtAudioInput>(), std::move(capture), std::make_shared<FfmpegAudioFileWriter>(),
        [folder] { return folder; }});
    bool started = false;
    QString startError;
    auto starting = [](tamvo::DualAudioRecorder& r, bool& done, QString& error) -> QCoro::Task<void> {
        try {
            co_await r.startRecording();
        } catch (const tamvo::DualRecorderError& failure) {
            error = failure.description();
        }
        done = true;
    }(recorder, started, startError);
    runFor(10000, [&] { return started; });
    check(started && startError.isEmpty() && recorder.systemAudioAvailable(),
          QStringLiteral("survives: recording with system audio %1").arg(startError));
    if (!started || !startError.isEmpty()) return 1;
    const QString before = system->sourceName();
    runFor(int(seconds * 500));
    const int status = QProcess::execute(command.first(), command.mid(1));
    check(status == 0, QStringLiteral("survives: command %1 (status %2)").arg(command.join(QLatin1Char(' '))).arg(status));
    runFor(8000, [&] { return switches > 0 || !lost.isEmpty(); });
    check(switches == 1 && lost.isEmpty(),
          QStringLiteral("survives: a new stream took over (%1 switch(es), lost: %2)").arg(switches).arg(lost));
    check(expectSource.isEmpty() || switchedTo == expectSource,
          QStringLiteral("survives: now reading %1 (was %2)").arg(switchedTo, before));
    check(recorder.isRecording() && recorder.systemAudioLive(), QStringLiteral("survives: still recording both tracks"));
    // The new stream's first block may come late: give the second half time to fill.
    runFor(int(seconds * 500) + 1500);
    const tamvo::MeetingTake take = recorder.stopRecording();
    check(take.systemPath.has_value(), QStringLiteral("survives: the system file holds audio"));
    if (!take.systemPath) return 1;
    const std::optional<DecodedAudio> decoded = decodeAudioFile(*take.systemPath);
    check(decoded.has_value(), QStringLiteral("survives: the system file decodes"));
    if (!decoded) return 1;
    // The last second before the end (away from the very end) holds the tone again.
    const auto rate = static_cast<size_t>(decoded->sampleRate);
    if (decoded->mono.size() < 2 * rate) {
        check(false, QStringLiteral("survives: the system file is %1 s long").arg(decoded->durationSeconds()));
        return 1;
    }
    // Without a tone named, only the new stream's delivery was asked for.
    if (systemHz <= 0) return g_failures == 0 ? 0 : 1;
    // The whole second holds the tone at its level: the tone comes from the sound server itself
    // (audio_integration.sh), so any silence in it is the capture's.
    const std::vector<float> tail(decoded->mono.end() - qsizetype(rate + rate / 4), decoded->mono.end() - qsizetype(rate / 4));
    const Measure m = measure(tail, decoded->sampleRate);
    const bool heard = std::abs(m.hz - systemHz) <= systemHz * 0.02 && std::abs(dbfs(m.rms) - toneDbfs(systemAmplitude)) <= 3.0;
    check(heard, QStringLiteral("survives: the tone after the new stream: %1 Hz at %2 dBFS")
                     .arg(m.hz, 0, 'f', 1)
                     .arg(dbfs(m.rms), 0, 'f', 2));
    if (!heard) std::printf("     silent 100 ms blocks of the last second at: %s\n", qPrintable(silentBlocks(tail, decoded->sampleRate)));
    return g_failures == 0 ? 0 : 1;
}

int holdsTone(const QString& path, const QMap<QString, QString>& opt) {
    const double hz = opt.value(QStringLiteral("hz")).toDouble();
    const double amplitude = opt.value(QStringLiteral("amplitude")).toDouble();
    const double seconds = opt.value(QStringLiteral("seconds")).toDouble();
    const std::optional<DecodedAudio> decoded = decodeAudioFile(path);
    check(decoded.has_value(), QStringLiteral("%1 decodes").arg(path));
    if (!decoded) return 1;
    if (opt.contains(QStringLiteral("codec")))
        check(decoded->codec == opt.value(QStringLiteral("codec")),
              QStringLiteral("%1: codec %2").arg(path, decoded->codec));
    // The blocks where something sounds at about the tone's level.
    const std::vector<float> sounding = soundingBlocks(decoded->mono, decoded->sampleRate, amplitude);
    const double soundingSeconds = double(sounding.size()) / decoded->sampleRate;
    check(soundingSeconds >= seconds, QStringLiteral("%1: %2 s of sound (at least %3 s)").arg(path).arg(soundingSeconds, 0, 'f', 1).arg(seconds));
    if (sounding.empty()) return 1;
    const Measure m = measure(sounding, decoded->sampleRate);
    check(std::abs(m.hz - hz) <= hz * 0.02, QStringLiteral("%1: frequency %2 Hz (tone %3 Hz)").arg(path).arg(m.hz, 0, 'f', 1).arg(hz));
    check(std::abs(dbfs(m.rms) - toneDbfs(amplitude)) <= 2.0,
          QStringLiteral("%1: level %2 dBFS (tone %3 dBFS)").arg(path).arg(dbfs(m.rms), 0, 'f', 2).arg(toneDbfs(amplitude), 0, 'f', 2));
    return g_failures == 0 ? 0 : 1;
}

int listen() {
    QtAudioInput input;
    Collector collector;
    check(!input.start(kFramesPerBuffer, collector.tap()), QStringLiteral("start"));
    runFor(5000, [&] { return collector.count() > 0; });
    input.stop();
    check(collector.count() > 0, QStringLiteral("the input delivers"));
    return g_failures ? 1 : 0;
}

int loseInput(const QStringList& command, const QMap<QString, QString>& opt) {
    QtAudioInput input;
    int changes = 0;
    QObject::connect(&input, &AudioInput::configurationChanged, &input, [&] { ++changes; });
    Collector collector;
    check(!input.start(kFramesPerBuffer, collector.tap()), QStringLiteral("start"));
    runFor(5000, [&] { return collector.count() >= 2; });
    check(input.isRunning() && collector.count() >= 2, QStringLiteral("running and delivering"));
    const int status = QProcess::execute(command.first(), command.mid(1));
    check(status == 0, QStringLiteral("command %1 (status %2)").arg(command.join(QLatin1Char(' '))).arg(status));
    runFor(3000, [&] { return !input.isRunning(); });
    check(!input.isRunning(), QStringLiteral("stopped by itself"));
    input.stop();
    const size_t delivered = collector.count();

    // With the input gone a new start fails, and says so without hanging.
    QElapsedTimer timer;
    timer.start();
    const auto again = input.start(kFramesPerBuffer, collector.tap());
    check(again.has_value(), QStringLiteral("a new start fails: %1 (%2 ms)")
                                 .arg(again ? again->description() : QStringLiteral("started"))
                                 .arg(timer.elapsed()));
    check(!input.isRunning(), QStringLiteral("not running after the failed start"));
    input.stop();
    runFor(300);
    check(collector.count() == delivered, QStringLiteral("nothing delivered after the loss"));

    // A server that comes back (with another default input) is followed again.
    const QString restart = opt.value(QStringLiteral("restart"));
    if (!restart.isEmpty()) {
        const int before = changes;
        check(QProcess::execute(restart, {}) == 0, QStringLiteral("restart the sound server"));
        runFor(10000, [&] { return changes > before; });
        check(changes == before + 1,
              QStringLiteral("the new server's default input is a configuration change (%1)").arg(changes - before));
    }
    return g_failures ? 1 : 0;
}

}  // namespace

int run(const QCoreApplication& app) {
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: see the top of audio_driver.cpp\n");
        return 2;
    }
    const QString command = args.first();
    const qsizetype dashes = args.indexOf(QStringLiteral("--"));
    const QStringList rest = dashes < 0 ? QStringList() : args.mid(dashes + 1);
    const QMap<QString, QString> opt = options(dashes < 0 ? args : args.mid(0, dashes));

    if (command == QLatin1String("tone") && args.size() >= 2) {
        QFile out(args.at(1));
        if (!out.open(QIODevice::WriteOnly)) return 2;
        out.write(toneWav(opt.value(QStringLiteral("rate")).toInt(), opt.value(QStringLiteral("seconds")).toDouble(),
                          opt.value(QStringLiteral("amplitude")).toDouble(), frequencies(opt.value(QStringLiteral("hz")))));
        return 0;
    }
    if (command == QLatin1String("capture")) return capture(opt);
    if (command == QLatin1String("record")) return record(opt);
    if (command == QLatin1String("config-change") && !rest.isEmpty()) return configChange(opt, rest);
    if (command == QLatin1String("play") && args.size() >= 2) return play(args.at(1), opt);
    if (command == QLatin1String("play-broken") && args.size() >= 2) return playBroken(args.at(1));
    if (command == QLatin1String("lose-input") && !rest.isEmpty()) return loseInput(rest, opt);
    if (command == QLatin1String("listen")) return listen();
    if (command == QLatin1String("meeting")) return meeting(opt);
    if (command == QLatin1String("meeting-survives") && !rest.isEmpty()) return meetingSurvives(opt, rest);
    if (command == QLatin1String("holds-tone") && args.size() >= 2) return holdsTone(args.at(1), opt);
    std::fprintf(stderr, "unknown command\n");
    return 2;
}

int main(int argc, char** argv) {
    int status;
    {
        QCoreApplication app(argc, argv);
        status = run(app);
    }
    // Qt Multimedia 6.4 tears its PulseAudio connection down in an exit handler while that
    // connection's thread may still be reading, and then crashes now and again (a few runs in a
    // hundred, with Qt alone). Everything of ours is gone by here; the process ends without it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
