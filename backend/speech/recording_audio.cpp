#include "speech/recording_audio.h"

#include "speech/speech.h"

#include "os/linux/ffmpeg_audio_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tamvo::backend {

namespace {

constexpr double kSpeechRate = 16000;
// Samples handled at a time while tracks are mixed.
constexpr qint64 kMixPiece = 64 * 1024;

// The recording's samples at 16 kHz, a piece at a time: each output sample is the mean of the
// input samples around it (up-sampling interpolates linearly), exactly as the whole recording at
// once would give it.
class Resampler16k {
public:
    using Out = std::function<void(const float* samples, size_t count)>;

    Resampler16k(double sampleRate, Out out)
        : _usable(sampleRate > 0 && std::isfinite(sampleRate)), _step(_usable ? sampleRate / kSpeechRate : 1), _out(std::move(out)) {}

    void push(const float* samples, size_t count) {
        if (!_usable) return;
        _pending.insert(_pending.end(), samples, samples + count);
        _total += static_cast<int64_t>(count);
        emitReady(false);
    }

    // The input ended: the last samples, which wait for input that will not come.
    void finish() {
        if (_usable) emitReady(true);
    }

private:
    void emitReady(bool ended) {
        const auto count = static_cast<int64_t>(std::floor(static_cast<double>(_total) / _step));
        std::vector<float> out;
        while (true) {
            if (ended && _next >= count) break;
            const double centre = static_cast<double>(_next) * _step;
            float value = 0;
            if (_step <= 1.0) {
                const auto i = static_cast<int64_t>(centre);
                if (!ended && i + 1 >= _total) break;
                if (ended && i >= _total) break;
                const double fraction = centre - static_cast<double>(i);
                const float x0 = at(i);
                const float x1 = i + 1 < _total ? at(i + 1) : x0;
                value = static_cast<float>(x0 + (x1 - x0) * fraction);
            } else {
                const auto first = static_cast<int64_t>(std::ceil(std::max(0.0, centre - _step / 2)));
                const auto wanted = static_cast<int64_t>(std::ceil(centre + _step / 2));
                if (!ended && wanted > _total) break;
                const int64_t last = std::min(_total, wanted);
                double sum = 0;
                int64_t n = 0;
                for (int64_t i = first; i < last; ++i, ++n) sum += at(i);
                value = n > 0 ? static_cast<float>(sum / static_cast<double>(n)) : at(std::min(first, _total - 1));
            }
            out.push_back(value);
            ++_next;
        }
        if (!out.empty()) _out(out.data(), out.size());
        // What no later output sample reads any more goes.
        const double centre = static_cast<double>(_next) * _step;
        const auto keepFrom = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - _step / 2)) - 1);
        if (keepFrom > _base) {
            const auto drop = static_cast<size_t>(std::min<int64_t>(keepFrom - _base, static_cast<int64_t>(_pending.size())));
            _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(drop));
            _base += static_cast<int64_t>(drop);
        }
    }

    float at(int64_t index) const { return _pending[static_cast<size_t>(index - _base)]; }

    bool _usable;
    double _step;
    Out _out;
    std::vector<float> _pending;
    int64_t _base = 0;
    int64_t _total = 0;
    int64_t _next = 0;
};

QByteArray toPcm(const float* samples, size_t count) {
    QByteArray pcm(static_cast<qsizetype>(count * 2), Qt::Uninitialized);
    for (size_t i = 0; i < count; ++i) {
        const float clipped = std::clamp(samples[i], -1.0f, 1.0f);
        const auto value = static_cast<qint16>(std::lround(clipped * 32767.0f));
        qToLittleEndian(value, pcm.data() + static_cast<qsizetype>(i * 2));
    }
    return pcm;
}

// Decodes `path` into `into` as 16 kHz float samples; false when it cannot be decoded.
bool decodeTo16k(const QString& path, QFile& into) {
    bool written = true;
    std::optional<Resampler16k> resampler;
    const auto write = [&into, &written](const float* samples, size_t count) {
        const auto bytes = static_cast<qint64>(count * sizeof(float));
        written = written && into.write(reinterpret_cast<const char*>(samples), bytes) == bytes;
    };
    const std::optional<os::DecodedAudio> decoded =
        os::decodeAudioFile(path, [&](const os::DecodedAudio& file, const float* samples, size_t count) {
            if (!resampler) resampler.emplace(file.sampleRate, write);
            resampler->push(samples, count);
        });
    if (!decoded) return false;
    if (resampler) resampler->finish();
    return written && into.flush();
}

}  // namespace

QByteArray pcm16kFromMono(const std::vector<float>& mono, double sampleRate) {
    std::vector<float> out;
    Resampler16k resampler(sampleRate, [&out](const float* samples, size_t count) { out.insert(out.end(), samples, samples + count); });
    resampler.push(mono.data(), mono.size());
    resampler.finish();
    return toPcm(out.data(), out.size());
}

bool writeSpeechWavFromRecording(const QString& micPath, const std::optional<QString>& systemPath, const QString& wavPath,
                                 const QString& scratch, QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    QTemporaryFile mic(scratch + QStringLiteral("/track-XXXXXX.f32"));
    QTemporaryFile system(scratch + QStringLiteral("/track-XXXXXX.f32"));
    if (!mic.open() || !system.open()) return fail(QStringLiteral("No transcript: the recording could not be stored for speech."));
    if (!decodeTo16k(micPath, mic) || mic.size() == 0) return fail(QStringLiteral("No transcript: the recording could not be decoded."));
    // A system track that cannot be decoded is left out.
    if (!systemPath || !decodeTo16k(*systemPath, system)) system.resize(0);
    const qint64 samples = std::max(mic.size(), system.size()) / qint64(sizeof(float));
    if (samples == 0) return fail(QStringLiteral("No transcript: the recording holds no audio."));

    QFile wav(wavPath);
    if (!wav.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(QStringLiteral("No transcript: the speech file cannot be written."));
    bool written = wav.write(Speech::wavFromPcm(QByteArray()).left(40)) == 40;
    char size[4];
    qToLittleEndian(quint32(samples * 2), size);
    written = written && wav.write(size, 4) == 4;
    // The RIFF size before the format: fixed now that the length is known.
    mic.seek(0);
    system.seek(0);
    std::vector<float> a(static_cast<size_t>(kMixPiece));
    std::vector<float> b(static_cast<size_t>(kMixPiece));
    for (qint64 done = 0; written && done < samples; done += kMixPiece) {
        const qint64 count = std::min(kMixPiece, samples - done);
        std::fill(a.begin(), a.end(), 0.0f);
        std::fill(b.begin(), b.end(), 0.0f);
        mic.read(reinterpret_cast<char*>(a.data()), count * qint64(sizeof(float)));
        system.read(reinterpret_cast<char*>(b.data()), count * qint64(sizeof(float)));
        // Both tracks start together; the longer one sets the length.
        for (qint64 i = 0; i < count; ++i) a[static_cast<size_t>(i)] += b[static_cast<size_t>(i)];
        const QByteArray pcm = toPcm(a.data(), static_cast<size_t>(count));
        written = wav.write(pcm) == pcm.size();
    }
    if (written) {
        qToLittleEndian(quint32(36 + samples * 2), size);
        written = wav.seek(4) && wav.write(size, 4) == 4 && wav.flush();
    }
    if (!written) {
        wav.remove();
        return fail(QStringLiteral("No transcript: the speech file cannot be written."));
    }
    return true;
}

std::optional<QByteArray> speechWavFromRecording(const QString& micPath, const std::optional<QString>& systemPath,
                                                 QString* why) {
    QTemporaryFile wav;
    if (!wav.open()) {
        if (why) *why = QStringLiteral("No transcript: the recording could not be stored for speech.");
        return std::nullopt;
    }
    wav.close();
    if (!writeSpeechWavFromRecording(micPath, systemPath, wav.fileName(), QDir::tempPath(), why)) return std::nullopt;
    QFile read(wav.fileName());
    if (!read.open(QIODevice::ReadOnly)) return std::nullopt;
    return read.readAll();
}

}  // namespace tamvo::backend
