#include "audio/wav_pcm.h"

#include <algorithm>
#include <stdexcept>

namespace tamvo {

namespace {

uint16_t readU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t readU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void appendU16(QByteArray& out, uint32_t value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

void appendU32(QByteArray& out, uint32_t value) {
    appendU16(out, value & 0xffff);
    appendU16(out, value >> 16);
}

std::optional<WavPcm> refuse(QString* why, const char* reason) {
    if (why) *why = QString::fromLatin1(reason);
    return std::nullopt;
}

}  // namespace

std::optional<WavPcm> WavPcm::parse(const QByteArray& bytes, QString* why) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // Offsets are 64-bit so that a chunk size near 4 GiB cannot wrap the walk back into the file.
    const uint64_t end = static_cast<uint64_t>(bytes.size());
    if (end < 44) return refuse(why, "shorter than a WAV header");
    if (bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE") return refuse(why, "not a RIFF/WAVE file");

    WavPcm wav;
    bool haveSamples = false;
    uint64_t offset = 12;
    while (offset + 8 <= end) {
        const QByteArray id = bytes.mid(static_cast<qsizetype>(offset), 4);
        const uint64_t size = readU32(data + offset + 4);
        const uint64_t body = offset + 8;
        const uint64_t bodyEnd = std::min(body + size, end);
        if (id == "fmt " && size >= 16) {
            // A header cut off by the end of the file cannot say what the samples are.
            if (bodyEnd - body < 16) return refuse(why, "the fmt chunk is cut short");
            const uint16_t channels = readU16(data + body + 2);
            const uint16_t bits = readU16(data + body + 14);
            if (bits != 16) return refuse(why, "only 16-bit samples are supported");
            if (channels < 1) return refuse(why, "the fmt chunk names no channels");
            wav.channels = channels;
            wav.sampleRate = readU32(data + body + 4);
        } else if (id == "data") {
            const uint64_t count = (bodyEnd - body) / 2;
            wav.samples.resize(count);
            for (uint64_t i = 0; i < count; ++i)
                wav.samples[i] = static_cast<int16_t>(readU16(data + body + 2 * i));
            haveSamples = true;
        }
        offset = body + size + (size & 1);
    }
    if (!haveSamples || wav.samples.empty()) return refuse(why, "no samples");
    return wav;
}

QByteArray WavPcm::write(std::span<const int16_t> samples, int64_t channels, int64_t sampleRate) {
    const uint64_t dataSize = 2 * static_cast<uint64_t>(samples.size());
    if (dataSize > UINT32_MAX - 36) throw std::length_error("too many samples for one WAV file");
    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + dataSize));
    out.append("RIFF");
    appendU32(out, static_cast<uint32_t>(36 + dataSize));
    out.append("WAVEfmt ");
    appendU32(out, 16);
    appendU16(out, 1);
    appendU16(out, static_cast<uint32_t>(channels));
    appendU32(out, static_cast<uint32_t>(sampleRate));
    appendU32(out, static_cast<uint32_t>(sampleRate * channels * 2));
    appendU16(out, static_cast<uint32_t>(channels * 2));
    appendU16(out, 16);
    out.append("data");
    appendU32(out, static_cast<uint32_t>(dataSize));
    const qsizetype header = out.size();
    out.resize(header + static_cast<qsizetype>(dataSize));
    auto* data = reinterpret_cast<uint8_t*>(out.data() + header);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<uint16_t>(samples[i]);
        data[2 * i] = static_cast<uint8_t>(value & 0xff);
        data[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return out;
}

}  // namespace tamvo
