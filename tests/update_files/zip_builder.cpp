#include "zip_builder.h"

#include <QFile>

#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace tamvo::update::test {

namespace {

void put16(QByteArray& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(QByteArray& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put64(QByteArray& out, uint64_t v) {
    put32(out, uint32_t(v & 0xFFFFFFFF));
    put32(out, uint32_t(v >> 32));
}

}  // namespace

ZipEntryPlan ZipEntryPlan::file(QByteArray name, QByteArray data, uint32_t mode) {
    ZipEntryPlan e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.mode = mode;
    return e;
}

ZipEntryPlan ZipEntryPlan::directory(QByteArray name, uint32_t mode) {
    ZipEntryPlan e;
    e.name = std::move(name);
    e.mode = mode;
    return e;
}

QByteArray rawDeflate(const QByteArray& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray buildZip(const ZipPlan& plan) {
    QByteArray out;
    QByteArray central;
    std::vector<int64_t> offsets;
    for (const ZipEntryPlan& e : plan.entries) {
        const QByteArray stored = e.deflate ? rawDeflate(e.data) : e.data;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        const int64_t uncompressed = e.declaredSize.value_or(e.data.size());
        const int64_t compressed = stored.size();
        const uint16_t method = e.deflate ? 8 : 0;
        const uint16_t flags = uint16_t(e.flags | (e.dataDescriptor ? 0x0008 : 0));
        QByteArray extra;
        if (e.zip64) {
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, uint64_t(uncompressed));
            put64(extra, uint64_t(compressed));
        }
        const uint32_t size32u = e.zip64 ? 0xFFFFFFFF : uint32_t(uncompressed);
        const uint32_t size32c = e.zip64 ? 0xFFFFFFFF : uint32_t(compressed);

        offsets.push_back(out.size());
        const QByteArray localName = e.localName.value_or(e.name);
        put32(out, 0x04034B50);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, e.localFlags.value_or(flags));
        put16(out, method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, e.dataDescriptor ? 0 : crc);
        put32(out, e.dataDescriptor && !e.zip64 ? 0 : size32c);
        put32(out, e.dataDescriptor && !e.zip64 ? 0 : size32u);
        put16(out, uint32_t(localName.size()));
        put16(out, uint32_t(extra.size()));
        out += localName + extra + stored;
        if (e.dataDescriptor) {
            if (e.descriptorSignature) put32(out, 0x08074B50);
            put32(out, crc);
            if (e.zip64) {
                put64(out, uint64_t(compressed));
                put64(out, uint64_t(uncompressed));
            } else {
                put32(out, uint32_t(compressed));
                put32(out, uint32_t(uncompressed));
            }
        }
    }
    for (int i = 0; i < plan.entries.size(); ++i) {
        const ZipEntryPlan& e = plan.entries[i];
        const QByteArray stored = e.deflate ? rawDeflate(e.data) : e.data;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        const int64_t uncompressed = e.declaredSize.value_or(e.data.size());
        QByteArray extra;
        if (e.zip64) {
            put16(extra, 0x0001);
            put16(extra, 16);
            put64(extra, uint64_t(uncompressed));
            put64(extra, uint64_t(stored.size()));
        }
        put32(central, 0x02014B50);
        put16(central, e.madeBy);
        put16(central, e.zip64 ? 45 : 20);
        put16(central, uint32_t(e.flags | (e.dataDescriptor ? 0x0008 : 0)));
        put16(central, e.deflate ? 8 : 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, e.centralCrc.value_or(crc));
        put32(central, e.zip64 ? 0xFFFFFFFF : uint32_t(stored.size()));
        put32(central, e.zip64 ? 0xFFFFFFFF : uint32_t(uncompressed));
        put16(central, uint32_t(e.name.size()));
        put16(central, uint32_t(extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.mode << 16);
        put32(central, uint32_t(offsets[size_t(e.pointAtEntry.value_or(i))]));
        central += e.name + extra;
    }
    const int64_t directoryOffset = out.size();
    out += central;
    out += plan.gapBeforeEnd;
    const int64_t count = plan.claimedEntries.value_or(plan.entries.size());
    const int64_t directorySize = plan.claimedDirectorySize.value_or(central.size());
    if (plan.zip64End) {
        const int64_t recordOffset = out.size();
        put32(out, 0x06064B50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, uint64_t(count));
        put64(out, uint64_t(count));
        put64(out, uint64_t(directorySize));
        put64(out, uint64_t(directoryOffset));
        put32(out, 0x07064B50);
        put32(out, 0);
        put64(out, uint64_t(recordOffset));
        put32(out, 1);
    }
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    const uint32_t count16 = plan.zip64End ? 0xFFFF : uint32_t(count);
    put16(out, count16);
    put16(out, count16);
    put32(out, plan.zip64End ? 0xFFFFFFFF : uint32_t(directorySize));
    put32(out, plan.zip64End ? 0xFFFFFFFF : uint32_t(directoryOffset));
    put16(out, uint32_t(plan.comment.size()));
    out += plan.comment;
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write test file");
    }
}

}  // namespace tamvo::update::test
