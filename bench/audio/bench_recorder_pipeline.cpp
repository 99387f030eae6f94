// The microphone tap's work for ten minutes of 48 kHz stereo float input in 2048-frame buffers:
// conversion to 16 kHz mono PCM, the tap counters, the gate, the five bands and the speech
// detector. "of_realtime" is the cost as a fraction of the audio's own duration (one core);
// "reference" reads every input sample once, for scale.

#include "capture/audio_measures.h"
#include "capture/pcm_take.h"
#include "capture/speech_detector.h"

#include "os/audio_input.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr int kFrames = 2048;
constexpr double kSeconds = 600;
const int kBuffers = static_cast<int>(std::ceil(kSeconds * kRate / kFrames));
// Distinct buffers generated up front (about 10 s of audio); the ten minutes cycle through them.
constexpr int kPool = 235;

// Voiced syllables about four times a second, their pitch gliding between 110 and 230 Hz with a
// few harmonics, pauses between phrases, and low noise throughout; the right channel slightly
// weaker and delayed.
std::vector<tamvo::os::AudioBuffer> speechLikePool() {
    std::vector<tamvo::os::AudioBuffer> pool;
    uint32_t noise = 2024;
    double phase = 0;
    for (int b = 0; b < kPool; ++b) {
        tamvo::os::AudioBuffer buffer;
        buffer.format = {kRate, 2, tamvo::os::SampleFormat::float32};
        buffer.floatChannels.assign(2, std::vector<float>(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            const double t = (static_cast<double>(b) * kFrames + i) / kRate;
            const double pitch = 170 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
            phase += 2 * std::numbers::pi * pitch / kRate;
            const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 4.1 * t));
            const double phrase = std::fmod(t, 3.0) < 2.2 ? 1.0 : 0.0;
            const double voice = 0.25 * syllable * phrase *
                                 (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase));
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.004;
            buffer.floatChannels[0][static_cast<size_t>(i)] = static_cast<float>(voice + hiss);
            buffer.floatChannels[1][static_cast<size_t>(i)] = static_cast<float>(0.8 * voice - hiss);
        }
        pool.push_back(std::move(buffer));
    }
    return pool;
}

const std::vector<tamvo::os::AudioBuffer>& pool() {
    static const std::vector<tamvo::os::AudioBuffer> buffers = speechLikePool();
    return buffers;
}

void tapPath(benchmark::State& state) {
    const auto& buffers = pool();
    auto accumulator = std::make_shared<tamvo::PCMAccumulator>();
    tamvo::RecordGate gate(accumulator);
    tamvo::TapStats stats;
    tamvo::EnergySpeechDetector detector;
    const auto bufferTime = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(kFrames / kRate));
    int speakingBuffers = 0;
    for (auto _ : state) {
        std::chrono::nanoseconds now{0};
        detector.reset();
        stats.zero();
        for (int b = 0; b < kBuffers; ++b) {
            const tamvo::os::AudioBuffer& buffer = buffers[static_cast<size_t>(b % kPool)];
            const std::optional<QByteArray> pcm = tamvo::extractInt16Mono16k(buffer);
            stats.note(buffer, pcm.has_value());
            float level;
            if (pcm) {
                gate.ingest(*pcm);
                level = tamvo::rmsInt16(*pcm);
            } else {
                level = tamvo::rms(buffer);
            }
            const tamvo::AudioBands bands = tamvo::compute5Bands(buffer, pcm ? &*pcm : nullptr);
            const tamvo::SpeechFrame frame = detector.push(level, now);
            now += bufferTime;
            speakingBuffers += frame.speaking ? 1 : 0;
            benchmark::DoNotOptimize(bands);
        }
        const QByteArray take = accumulator->takeAll();
        benchmark::DoNotOptimize(take.size());
    }
    state.counters["of_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["speaking_share"] =
        benchmark::Counter(static_cast<double>(speakingBuffers) / kBuffers, benchmark::Counter::kAvgIterations);
}
BENCHMARK(tapPath)->Unit(benchmark::kMillisecond);

void reference(benchmark::State& state) {
    const auto& buffers = pool();
    for (auto _ : state) {
        float sum = 0;
        for (int b = 0; b < kBuffers; ++b) {
            const tamvo::os::AudioBuffer& buffer = buffers[static_cast<size_t>(b % kPool)];
            for (const std::vector<float>& channel : buffer.floatChannels)
                for (float sample : channel) sum += sample;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["of_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(reference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
