#pragma once

// Hand-built WAV bytes, so that every chunk layout a test needs can be written exactly.

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tamvo::test {

inline QByteArray le16(uint32_t v) {
    QByteArray out;
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
    return out;
}

inline QByteArray le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// One chunk; `declared` overrides the size field, and an odd body gets its pad byte.
inline QByteArray chunk(const char* id, const QByteArray& body, int64_t declared = -1) {
    QByteArray out = QByteArray(id, 4) + le32(static_cast<uint32_t>(declared >= 0 ? declared : body.size())) + body;
    if (declared < 0 && body.size() % 2 == 1) out.append('\0');
    return out;
}

inline QByteArray fmtBody(uint32_t channels, uint32_t rate, uint32_t bits) {
    return le16(1) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(channels * bits / 8) +
           le16(bits);
}

inline QByteArray pcm(std::initializer_list<int16_t> samples) {
    QByteArray out;
    for (const int16_t s : samples) out += le16(static_cast<uint16_t>(s));
    return out;
}

inline QByteArray pcm(const std::vector<int16_t>& samples) {
    QByteArray out;
    for (const int16_t s : samples) out += le16(static_cast<uint16_t>(s));
    return out;
}

inline QByteArray riff(const QByteArray& chunks) { return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks; }

}  // namespace tamvo::test
