// Run by the build: decodes the orb's atlas with cells of a given edge, as the app would at start,
// and writes its premultiplied ARGB32 rows to a file, which the app's library then carries.
//
//     bake_orb_atlas <assistant_orb.png> <cell px> <output>

#include "panels/orb_atlas.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <atlas.png> <cell px> <output>\n", argv[0]);
        return 2;
    }
    bool isNumber = false;
    const int cell = QString::fromLocal8Bit(argv[2]).toInt(&isNumber);
    if (!isNumber || cell < 1 || cell > tamvo::orbatlas::kCell) {
        std::fprintf(stderr, "%s: the cell must be 1 to %d px, not %s\n", argv[0], tamvo::orbatlas::kCell, argv[2]);
        return 2;
    }
    const QImage atlas = tamvo::orbatlas::decode(QFile::decodeName(argv[1]), cell);
    if (atlas.isNull()) {
        std::fprintf(stderr, "%s: %s holds no orb atlas\n", argv[0], argv[1]);
        return 1;
    }
    QSaveFile out(QFile::decodeName(argv[3]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    // Row by row: the image's own rows may be padded.
    const qsizetype rowBytes = qsizetype(atlas.width()) * 4;
    for (int y = 0; y < atlas.height(); ++y) {
        if (out.write(reinterpret_cast<const char*>(atlas.constScanLine(y)), rowBytes) != rowBytes) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
            return 1;
        }
    }
    if (!out.commit()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
