// Run by the build: decodes the orb's atlas with cells of a given edge, as the app would at start,
// and writes its premultiplied ARGB32 rows to a file, which the app's library then carries, and a
// header naming the rows' digest (the source that carries them includes it, so that a compiler
// cache sees new rows as a new source).
//
//     bake_orb_atlas <assistant_orb.png> <cell px> <output> <digest header>

#include "panels/orb_atlas.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <utility>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <atlas.png> <cell px> <output> <digest header>\n", argv[0]);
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
    // Row by row: the image's own rows may be padded.
    QByteArray rows;
    const qsizetype rowBytes = qsizetype(atlas.width()) * 4;
    rows.reserve(rowBytes * atlas.height());
    for (int y = 0; y < atlas.height(); ++y) rows.append(reinterpret_cast<const char*>(atlas.constScanLine(y)), rowBytes);
    const QByteArray digest = QCryptographicHash::hash(rows, QCryptographicHash::Sha256).toHex();
    const QByteArray header = "#pragma once\n// Written by bake_orb_atlas.\n#define TAMVO_ORB_ATLAS_BAKED_DIGEST \"" + digest + "\"\n";
    const std::pair<const char*, const QByteArray*> outputs[] = {{argv[3], &rows}, {argv[4], &header}};
    for (const auto& [path, bytes] : outputs) {
        QSaveFile out(QFile::decodeName(path));
        if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path);
            return 1;
        }
    }
    return 0;
}
