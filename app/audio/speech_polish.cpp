#include "audio/speech_polish.h"

#include "audio/wav_pcm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tamvo {

namespace {

constexpr double kFloorMin = 0.0008;
constexpr double kFloorMax = 0.008;
constexpr double kFloorFactor = 2.8;
constexpr double kMinThreshold = 0.01;

int32_t absSample(int16_t sample) { return std::abs(static_cast<int32_t>(sample)); }

// An island from elsewhere is kept inside the samples rather than trusted.
std::span<const int16_t> islandSamples(std::span<const int16_t> samples, const SpeechIsland& island) {
    const auto n = static_cast<int64_t>(samples.size());
    const int64_t start = std::clamp<int64_t>(island.start, 0, n);
    const int64_t end = std::clamp<int64_t>(island.end, start, n);
    return samples.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

}  // namespace

std::optional<QByteArray> SpeechPolish::apply(const QByteArray& wav, bool stripSilence) {
    const std::optional<WavPcm> parsed = WavPcm::parse(wav);
    if (!parsed || parsed->samples.empty()) return std::nullopt;
    const std::vector<SpeechIsland> islands = findIslands(parsed->samples, parsed->sampleRate);
    if (islands.empty()) return std::nullopt;
    std::vector<int16_t> output = stripSilence ? concatIslands(parsed->samples, islands) : parsed->samples;
    if (output.empty()) return std::nullopt;
    const int32_t peak = peakAbs(parsed->samples, islands);
    if (peak < kMinPeak) return std::nullopt;
    normalize(output, peak);
    return WavPcm::write(output, parsed->channels, parsed->sampleRate);
}

std::vector<SpeechIsland> SpeechPolish::findIslands(std::span<const int16_t> samples, int64_t sampleRate) {
    const auto n = static_cast<int64_t>(samples.size());
    if (n == 0) return {};
    const int64_t frame = std::max<int64_t>(1, sampleRate * 320 / 16000);
    const int64_t padding = sampleRate * 240 / 1000;
    const int64_t mergeGap = sampleRate * 420 / 1000;
    const int64_t frameCount = std::max<int64_t>(1, (n + frame - 1) / frame);

    std::vector<double> levels(static_cast<size_t>(frameCount));
    for (int64_t i = 0; i < frameCount; ++i) {
        const int64_t from = i * frame;
        const int64_t to = std::min(n, from + frame);
        double sum = 0;
        for (int64_t s = from; s < to; ++s) {
            const double x = samples[static_cast<size_t>(s)] / 32768.0;
            sum += x * x;
        }
        levels[static_cast<size_t>(i)] = std::sqrt(sum / static_cast<double>(std::max<int64_t>(1, to - from)));
    }

    std::vector<double> sorted = levels;
    const auto floorAt = sorted.begin() + frameCount / 5;
    std::nth_element(sorted.begin(), floorAt, sorted.end());
    const double floor = std::clamp(*floorAt, kFloorMin, kFloorMax);
    const double threshold = std::max(kMinThreshold, floor * kFloorFactor);

    std::vector<SpeechIsland> raw;
    for (int64_t i = 0; i < frameCount;) {
        if (levels[static_cast<size_t>(i)] < threshold) {
            ++i;
            continue;
        }
        const int64_t first = i;
        while (i < frameCount && levels[static_cast<size_t>(i)] >= threshold) ++i;
        raw.push_back({first * frame, i == frameCount ? n : i * frame});
    }

    if (raw.empty()) {
        int32_t peak = 0;
        for (const int16_t s : samples) peak = std::max(peak, absSample(s));
        if (peak >= kMinPeak) return {{0, n}};
        return {};
    }

    std::vector<SpeechIsland> merged;
    for (const SpeechIsland& island : raw) {
        const SpeechIsland padded{std::max<int64_t>(0, island.start - padding), std::min(n, island.end + padding)};
        if (merged.empty() || padded.start - merged.back().end > mergeGap) {
            merged.push_back(padded);
        } else {
            merged.back().end = std::max(merged.back().end, padded.end);
        }
    }
    return merged;
}

std::vector<int16_t> SpeechPolish::concatIslands(std::span<const int16_t> samples,
                                                 const std::vector<SpeechIsland>& islands) {
    std::vector<int16_t> out;
    for (const SpeechIsland& island : islands) {
        const std::span<const int16_t> part = islandSamples(samples, island);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

int32_t SpeechPolish::peakAbs(std::span<const int16_t> samples, const std::vector<SpeechIsland>& islands) {
    int32_t peak = 0;
    for (const SpeechIsland& island : islands) {
        for (const int16_t s : islandSamples(samples, island)) peak = std::max(peak, absSample(s));
    }
    return peak;
}

void SpeechPolish::normalize(std::span<int16_t> samples, int32_t peak) {
    if (peak <= 0 || peak >= kLoudEnough) return;
    const double gain = std::min(kMaxGain, static_cast<double>(kTargetPeak) / peak);
    for (int16_t& sample : samples) {
        // std::round rounds halves away from zero; -32768 is avoided so the scale stays symmetric.
        const double scaled = std::round(sample * gain);
        sample = static_cast<int16_t>(std::clamp(scaled, -32767.0, 32767.0));
    }
}

}  // namespace tamvo
