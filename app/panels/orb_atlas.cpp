#include "panels/orb_atlas.h"

#include <QImageReader>

namespace tamvo::orbatlas {

QImage decode(const QString& path, int cell) {
    // The reader (and its decoder) goes when this returns; only the first frame is read. The cells
    // are laid out from the top left; anything past them is not the orb's.
    const QSize grid(kColumns * kCell, kRows * kCell);
    const QSize shown(kColumns * cell, kRows * cell);
    // The asset is a PNG, read by Qt's own reader: asked to guess, Qt would first load every image
    // plugin installed to let each one look at the file.
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    // An atlas of exactly its grid is decoded straight at the size the orbs show (row by row for
    // PNG, never whole at full size).
    if (reader.size() == grid && shown != grid) reader.setScaledSize(shown);
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.size() != shown) {
        // A larger asset: its grid, scaled. One smaller than its grid holds no atlas.
        if (image.width() < grid.width() || image.height() < grid.height()) return {};
        image = image.copy(QRect(QPoint(0, 0), grid)).scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace tamvo::orbatlas
