#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamvo {

// A half-open range of sample indexes that holds speech.
struct SpeechIsland {
    int64_t start = 0;
    int64_t end = 0;

    bool operator==(const SpeechIsland&) const = default;
};

// Cleans a recorded take before upload: finds the speech, optionally drops the silence between
// it, and raises quiet speech. A take without usable speech gives nothing, so silence is never sent.
class SpeechPolish {
public:
    static std::optional<QByteArray> apply(const QByteArray& wav, bool stripSilence);

    static std::vector<SpeechIsland> findIslands(std::span<const int16_t> samples, int64_t sampleRate);
    static std::vector<int16_t> concatIslands(std::span<const int16_t> samples,
                                              const std::vector<SpeechIsland>& islands);
    static int32_t peakAbs(std::span<const int16_t> samples, const std::vector<SpeechIsland>& islands);
    static void normalize(std::span<int16_t> samples, int32_t peak);

    static constexpr int32_t kTargetPeak = 22937;   // 0.7 of full scale
    static constexpr int32_t kLoudEnough = 21102;   // 0.92 of the target
    static constexpr double kMaxGain = 12.0;
    static constexpr int32_t kMinPeak = 80;
};

}  // namespace tamvo
