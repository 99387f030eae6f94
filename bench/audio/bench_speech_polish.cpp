// Polishes one minute of 16 kHz speech-like audio; "x_realtime" is how many minutes of audio
// are polished per minute of wall time.

#include "audio/speech_polish.h"
#include "audio/wav_pcm.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int64_t kRate = 16000;
constexpr double kSeconds = 60.0;

// Words of 400 ms at moderate level every 1.5 s over low hiss.
QByteArray oneMinuteTake() {
    std::vector<int16_t> samples(static_cast<size_t>(kRate * kSeconds));
    uint32_t noise = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = static_cast<int32_t>(noise >> 16) % 60 - 30;
        const bool word = (i % 24000) < 6400;
        const double voice = word ? 1800.0 * std::sin(static_cast<double>(i) * 0.07) : 0.0;
        samples[i] = static_cast<int16_t>(hiss + voice);
    }
    return tamvo::WavPcm::write(samples, 1, kRate);
}

void polish(benchmark::State& state) {
    const QByteArray wav = oneMinuteTake();
    const bool strip = state.range(0) != 0;
    for (auto _ : state) {
        std::optional<QByteArray> out = tamvo::SpeechPolish::apply(wav, strip);
        benchmark::DoNotOptimize(out);
    }
    state.counters["x_realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(polish)->Arg(0)->Arg(1)->ArgName("strip")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
