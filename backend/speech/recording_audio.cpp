#include "speech/recording_audio.h"

#include "speech/speech.h"

#include "os/linux/ffmpeg_audio_file.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace tamvo::backend {

namespace {

constexpr double kSpeechRate = 16000;

std::vector<float> resample16k(const std::vector<float>& mono, double sampleRate) {
    std::vector<float> out;
    if (mono.empty() || !(sampleRate > 0) || !std::isfinite(sampleRate)) return out;
    const double step = sampleRate / kSpeechRate;
    const auto count = static_cast<size_t>(std::floor(static_cast<double>(mono.size()) / step));
    out.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const double centre = static_cast<double>(k) * step;
        if (step <= 1.0) {
            // Up-sampling: linear interpolation.
            const auto i = static_cast<size_t>(centre);
            const double fraction = centre - static_cast<double>(i);
            const float x0 = mono[i];
            const float x1 = i + 1 < mono.size() ? mono[i + 1] : x0;
            out.push_back(static_cast<float>(x0 + (x1 - x0) * fraction));
            continue;
        }
        const double from = std::max(0.0, centre - step / 2);
        const double to = std::min(static_cast<double>(mono.size()), centre + step / 2);
        const auto first = static_cast<size_t>(std::ceil(from));
        const auto last = std::min(mono.size(), static_cast<size_t>(std::ceil(to)));
        double sum = 0;
        size_t n = 0;
        for (size_t i = first; i < last; ++i, ++n) sum += mono[i];
        out.push_back(n > 0 ? static_cast<float>(sum / static_cast<double>(n)) : mono[std::min(first, mono.size() - 1)]);
    }
    return out;
}

QByteArray toPcm(const std::vector<float>& samples) {
    QByteArray pcm(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) {
        const float clipped = std::clamp(samples[i], -1.0f, 1.0f);
        const auto value = static_cast<qint16>(std::lround(clipped * 32767.0f));
        qToLittleEndian(value, pcm.data() + static_cast<qsizetype>(i * 2));
    }
    return pcm;
}

}  // namespace

QByteArray pcm16kFromMono(const std::vector<float>& mono, double sampleRate) {
    return toPcm(resample16k(mono, sampleRate));
}

std::optional<QByteArray> speechWavFromRecording(const QString& micPath, const std::optional<QString>& systemPath,
                                                 QString* why) {
    const std::optional<os::DecodedAudio> mic = os::decodeAudioFile(micPath);
    if (!mic || mic->mono.empty()) {
        if (why) *why = QStringLiteral("No transcript: the recording could not be decoded.");
        return std::nullopt;
    }
    std::vector<float> mixed = resample16k(mic->mono, mic->sampleRate);
    if (systemPath) {
        if (const std::optional<os::DecodedAudio> system = os::decodeAudioFile(*systemPath); system && !system->mono.empty()) {
            const std::vector<float> other = resample16k(system->mono, system->sampleRate);
            // Both tracks start together; the longer one sets the length.
            if (other.size() > mixed.size()) mixed.resize(other.size(), 0.0f);
            for (size_t i = 0; i < other.size(); ++i) mixed[i] += other[i];
        }
    }
    if (mixed.empty()) {
        if (why) *why = QStringLiteral("No transcript: the recording holds no audio.");
        return std::nullopt;
    }
    return Speech::wavFromPcm(toPcm(mixed));
}

}  // namespace tamvo::backend
