#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tamvo::backend::test {

// One WebSocket frame as a client sends it: masked with `mask`, its length in the shortest form.
inline QByteArray maskedClientFrame(int opcode, const QByteArray& payload, bool fin, quint32 mask) {
    QByteArray out;
    out.append(char((fin ? 0x80 : 0) | opcode));
    const quint64 length = quint64(payload.size());
    if (length < 126) {
        out.append(char(0x80 | length));
    } else if (length <= 0xffff) {
        out.append(char(0x80 | 126)).append(char(length >> 8)).append(char(length & 0xff));
    } else {
        out.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.append(char((length >> shift) & 0xff));
    }
    const char key[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    out.append(key, 4);
    const qsizetype start = out.size();
    out.append(payload);
    for (qsizetype i = 0; i < payload.size(); ++i) out[start + i] = char(out[start + i] ^ key[i % 4]);
    return out;
}

}  // namespace tamvo::backend::test
