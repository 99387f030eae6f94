#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <ostream>

#include "support/qt_printers.h"

namespace tamvo::update::test {

// One entry of a hand-built archive. The defaults make an honest stored UNIX file; each field
// bends one thing so that tests can build the archives a decoder would never write.
struct ZipEntryPlan {
    QByteArray name;
    QByteArray data;
    bool deflate = false;
    uint16_t madeBy = (3 << 8) | 20;  // UNIX
    uint32_t mode = 0100644;
    uint16_t flags = 0;
    bool dataDescriptor = false;
    bool descriptorSignature = true;
    bool zip64 = false;  // sizes 0xFFFFFFFF in the headers, real ones in a ZIP64 extra block
    std::optional<int64_t> declaredSize;  // the uncompressed size the headers claim
    std::optional<QByteArray> localName;
    std::optional<uint16_t> localFlags;
    std::optional<uint32_t> centralCrc;
    std::optional<int> pointAtEntry;  // the central record points at that entry's local header

    static ZipEntryPlan file(QByteArray name, QByteArray data, uint32_t mode = 0100644);
    static ZipEntryPlan directory(QByteArray name, uint32_t mode = 040755);
};

struct ZipPlan {
    QList<ZipEntryPlan> entries;
    bool zip64End = false;
    QByteArray gapBeforeEnd;  // bytes between the central directory and the end records
    QByteArray comment;
    std::optional<int64_t> claimedEntries;  // the end record's entry count
    std::optional<int64_t> claimedDirectorySize;
};

QByteArray buildZip(const ZipPlan& plan);
QByteArray rawDeflate(const QByteArray& data);
void writeFile(const QString& path, const QByteArray& bytes);

}  // namespace tamvo::update::test
