#include "audio_measures.h"

#include "os/audio_input.h"

#include <algorithm>
#include <cmath>

namespace tamvo {

namespace {

constexpr int kMinBandSamples = 17;

// Values of 1.0 and above give 32767; −1.0 and below give −32767 (never −32768), truncated
// toward zero. A NaN is not below 1.0 and so gives 32767 too.
inline qint16 measuresToInt16(float x) {
    const float v = x < 1.0f ? std::max(x, -1.0f) * 32767.0f : 32767.0f;
    return static_cast<qint16>(v);
}

inline qint16 measuresSampleAt(const char* pcm, qsizetype index) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm) + index * 2;
    return static_cast<qint16>(static_cast<quint16>(bytes[0] | (bytes[1] << 8)));
}

// Four one-pole low-pass filters, fresh for every buffer, and the sums of squares of the five
// bands they split the signal into.
struct MeasuresBandFilters {
    float lp65 = 0, lp38 = 0, lp18 = 0, lp08 = 0;
    double sums[5] = {0, 0, 0, 0, 0};

    void add(float x) {
        lp65 += (x - lp65) * 0.65f;
        lp38 += (x - lp38) * 0.38f;
        lp18 += (x - lp18) * 0.18f;
        lp08 += (x - lp08) * 0.08f;
        const float bands[5] = {lp08, lp18 - lp08, lp38 - lp18, lp65 - lp38, x - lp65};
        for (int i = 0; i < 5; ++i) sums[i] += static_cast<double>(bands[i]) * bands[i];
    }
    AudioBands result(qsizetype n) const {
        AudioBands out{};
        for (int i = 0; i < 5; ++i) out[static_cast<size_t>(i)] = static_cast<float>(std::sqrt(sums[i] / static_cast<double>(n)));
        return out;
    }
};

// The first float channel, or null when the buffer carries no float samples.
const std::vector<float>* measuresFirstFloat(const os::AudioBuffer& buffer) {
    if (buffer.floatChannels.empty()) return nullptr;
    return &buffer.floatChannels.front();
}

}  // namespace

std::optional<QByteArray> extractInt16Mono16k(const os::AudioBuffer& buffer) {
    const bool hasFloat = !buffer.floatChannels.empty();
    const bool hasInt16 = !hasFloat && !buffer.int16Channels.empty();
    if (!hasFloat && !hasInt16) return std::nullopt;

    // Frames every channel we read really has; a malformed buffer never reads past its end.
    const size_t available = hasFloat ? buffer.floatChannels.size() : buffer.int16Channels.size();
    const bool mixTwo = buffer.format.channelCount >= 2 && available >= 2;
    qint64 frames = buffer.frameLength();
    if (hasFloat) {
        frames = std::min<qint64>(frames, static_cast<qint64>(buffer.floatChannels[0].size()));
        if (mixTwo) frames = std::min<qint64>(frames, static_cast<qint64>(buffer.floatChannels[1].size()));
    } else {
        frames = std::min<qint64>(frames, static_cast<qint64>(buffer.int16Channels[0].size()));
        if (mixTwo) frames = std::min<qint64>(frames, static_cast<qint64>(buffer.int16Channels[1].size()));
    }
    if (frames <= 0) return std::nullopt;

    const double ratio = buffer.format.sampleRate / kTakeSampleRate;
    const double step = ratio > 1.0 ? ratio : 1.0;
    const qint64 reserved = std::max<qint64>(static_cast<qint64>(static_cast<double>(frames) / step) + 8, 16);

    QByteArray out(static_cast<qsizetype>(reserved * 2), Qt::Uninitialized);
    auto* write = reinterpret_cast<unsigned char*>(out.data());
    qint64 count = 0;
    for (qint64 k = 0; count < reserved; ++k) {
        const double position = static_cast<double>(k) * step;
        if (position >= static_cast<double>(frames)) break;
        const auto i = static_cast<size_t>(position);
        float x;
        if (hasFloat) {
            x = mixTwo ? (buffer.floatChannels[0][i] + buffer.floatChannels[1][i]) * 0.5f : buffer.floatChannels[0][i];
        } else {
            const float a = buffer.int16Channels[0][i];
            x = mixTwo ? (a + static_cast<float>(buffer.int16Channels[1][i])) * 0.5f : a;
            x /= 32767.0f;
        }
        const auto v = static_cast<quint16>(measuresToInt16(x));
        write[count * 2] = static_cast<unsigned char>(v & 0xff);
        write[count * 2 + 1] = static_cast<unsigned char>(v >> 8);
        ++count;
    }
    if (count == 0) return std::nullopt;
    out.truncate(static_cast<qsizetype>(count * 2));
    return out;
}

// The microphone delivers 16-bit samples here, not floats: those are measured too (scaled as the
// peak is), or every meter fed by this measure would stay at zero.
float rmsPublic(const os::AudioBuffer& buffer) {
    const int frameLength = std::max(buffer.frameLength(), 0);
    double sum = 0;
    size_t frames = 0;
    if (const std::vector<float>* samples = measuresFirstFloat(buffer)) {
        frames = std::min(samples->size(), static_cast<size_t>(frameLength));
        for (size_t i = 0; i < frames; ++i) sum += static_cast<double>((*samples)[i]) * (*samples)[i];
    } else if (!buffer.int16Channels.empty()) {
        const std::vector<qint16>& samples = buffer.int16Channels.front();
        frames = std::min(samples.size(), static_cast<size_t>(frameLength));
        for (size_t i = 0; i < frames; ++i) {
            const double x = static_cast<double>(samples[i]) / 32767.0;
            sum += x * x;
        }
    }
    if (frames == 0) return 0;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(frames)));
}

float rms(const os::AudioBuffer& buffer) { return rmsPublic(buffer); }

float inputAbsMaxPublic(const os::AudioBuffer& buffer) {
    const int frames = buffer.frameLength();
    if (frames <= 0) return 0;
    float peak = 0;
    if (const std::vector<float>* samples = measuresFirstFloat(buffer)) {
        const size_t n = std::min(samples->size(), static_cast<size_t>(frames));
        for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs((*samples)[i]));
        return peak;
    }
    if (buffer.int16Channels.empty()) return 0;
    const std::vector<qint16>& samples = buffer.int16Channels.front();
    const size_t n = std::min(samples.size(), static_cast<size_t>(frames));
    int largest = 0;
    for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(static_cast<int>(samples[i])));
    return static_cast<float>(largest) / 32767.0f;
}

float rmsInt16(const QByteArray& pcm) {
    const qsizetype n = pcm.size() / 2;
    if (n < 1) return 0;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = measuresSampleAt(pcm.constData(), i) / 32767.0;
        sum += x * x;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
}

int peakAbsInt16(const QByteArray& pcm) {
    const qsizetype n = pcm.size() / 2;
    int peak = 0;
    for (qsizetype i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(measuresSampleAt(pcm.constData(), i))));
    return peak;
}

AudioBands compute5Bands(const os::AudioBuffer& buffer, const QByteArray* extracted) {
    MeasuresBandFilters filters;
    if (extracted) {
        const qsizetype n = extracted->size() / 2;
        if (n < kMinBandSamples) return AudioBands{};
        for (qsizetype i = 0; i < n; ++i) filters.add(static_cast<float>(measuresSampleAt(extracted->constData(), i)) / 32768.0f);
        return filters.result(n);
    }
    const std::vector<float>* samples = measuresFirstFloat(buffer);
    if (!samples) return AudioBands{};
    const auto n = static_cast<qsizetype>(std::min(samples->size(), static_cast<size_t>(std::max(buffer.frameLength(), 0))));
    if (n < kMinBandSamples) return AudioBands{};
    for (qsizetype i = 0; i < n; ++i) filters.add((*samples)[static_cast<size_t>(i)]);
    return filters.result(n);
}

int commonFormatCode(os::SampleFormat format) { return format == os::SampleFormat::int16 ? 3 : 1; }

int wholeSampleRate(double sampleRate) {
    if (!(sampleRate > 0) || sampleRate > 1e9) return 0;
    return static_cast<int>(sampleRate);
}

}  // namespace tamvo
