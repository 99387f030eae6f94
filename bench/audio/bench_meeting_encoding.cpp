// A minute of meeting, both streams as the recorder writes them: the microphone's 48 kHz stereo
// float buffers of 2048 frames converted to 44.1 kHz mono, the system audio's 44.1 kHz mono
// buffers of 100 ms as they come, each encoded to AAC in its own ".m4a" file through FFmpeg.
// "of_realtime" is the cost as a fraction of the audio's own duration (one core); "mic_only" and
// "system_only" show each stream alone.

#include "capture/dual_audio_recorder.h"

#include "os/linux/ffmpeg_audio_file.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kSeconds = 60;
constexpr double kMicRate = 48000;
constexpr int kMicFrames = 2048;
constexpr int kSystemFrames = 4410;

// Speech-like sound: a gliding pitch with harmonics, syllables four times a second, low noise.
std::vector<float> speechLike(double rate, int frames, double offsetSeconds, uint32_t seed) {
    std::vector<float> samples(static_cast<size_t>(frames));
    uint32_t noise = seed;
    for (int i = 0; i < frames; ++i) {
        const double t = offsetSeconds + i / rate;
        const double pitch = 170 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
        const double phase = 2 * std::numbers::pi * pitch * t;
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 4.1 * t));
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.004;
        samples[static_cast<size_t>(i)] =
            static_cast<float>(0.25 * syllable * (std::sin(phase) + 0.5 * std::sin(2 * phase)) + hiss);
    }
    return samples;
}

// About ten seconds of distinct buffers of each stream; the minute cycles through them.
struct Pools {
    std::vector<tamvo::os::AudioBuffer> mic;
    std::vector<tamvo::os::AudioBuffer> system;
};

const Pools& pools() {
    static const Pools p = [] {
        Pools made;
        for (int b = 0; b < 235; ++b) {
            const double at = b * kMicFrames / kMicRate;
            tamvo::os::AudioBuffer buffer = tamvo::os::AudioBuffer::fromFloat(kMicRate, 2, speechLike(kMicRate, kMicFrames, at, 7));
            for (float& s : buffer.floatChannels[1]) s *= 0.8f;
            made.mic.push_back(std::move(buffer));
        }
        for (int b = 0; b < 100; ++b)
            made.system.push_back(tamvo::os::AudioBuffer::fromFloat(
                44100, 1, speechLike(44100, kSystemFrames, b * kSystemFrames / 44100.0, 11)));
        return made;
    }();
    return p;
}

void encode(benchmark::State& state, bool mic, bool system) {
    const Pools& p = pools();
    QTemporaryDir dir;
    tamvo::os::FfmpegAudioFileWriter writer;
    const int micBuffers = static_cast<int>(std::ceil(kSeconds * kMicRate / kMicFrames));
    const int systemBuffers = static_cast<int>(std::ceil(kSeconds * 44100 / kSystemFrames));
    for (auto _ : state) {
        tamvo::os::AudioFileCreation micFile = writer.create(dir.filePath(QStringLiteral("mic.m4a")), {});
        tamvo::os::AudioFileCreation systemFile = writer.create(dir.filePath(QStringLiteral("system.m4a")), {});
        if (!micFile.file || !systemFile.file) {
            state.SkipWithError("the encoder cannot create its files");
            return;
        }
        tamvo::AudioMix::MonoConverter converter(p.mic.front().format);
        if (mic)
            for (int b = 0; b < micBuffers; ++b)
                if (const auto mono = converter.convert(p.mic[static_cast<size_t>(b) % p.mic.size()]))
                    benchmark::DoNotOptimize(micFile.file->write(*mono));
        if (system)
            for (int b = 0; b < systemBuffers; ++b)
                if (const auto mono = tamvo::AudioMix::toMono44100(p.system[static_cast<size_t>(b) % p.system.size()]))
                    benchmark::DoNotOptimize(systemFile.file->write(*mono));
        benchmark::DoNotOptimize(micFile.file->finish());
        benchmark::DoNotOptimize(systemFile.file->finish());
    }
    state.counters["of_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bothStreams(benchmark::State& state) { encode(state, true, true); }
void micOnly(benchmark::State& state) { encode(state, true, false); }
void systemOnly(benchmark::State& state) { encode(state, false, true); }
BENCHMARK(bothStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(micOnly)->Name("mic_only")->Unit(benchmark::kMillisecond);
BENCHMARK(systemOnly)->Name("system_only")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
