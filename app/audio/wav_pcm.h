#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamvo {

// A 16-bit PCM WAV file; with several channels the samples stay interleaved.
struct WavPcm {
    int64_t sampleRate = 16000;
    int64_t channels = 1;
    std::vector<int16_t> samples;

    // Nothing unless the bytes are a readable 16-bit PCM WAV file with samples. `why`, when
    // given, receives the reason for a refusal.
    static std::optional<WavPcm> parse(const QByteArray& bytes, QString* why = nullptr);
    // The canonical 44-byte header and the samples. Fails with std::length_error when the data
    // cannot be described by the format's 32-bit sizes.
    static QByteArray write(std::span<const int16_t> samples, int64_t channels, int64_t sampleRate);
};

}  // namespace tamvo
