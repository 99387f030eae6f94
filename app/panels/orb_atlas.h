#pragma once

// The orb's atlas: its 120 frames in a 12 x 10 grid of 78 px cells (assets/assistant_orb.png),
// and how it becomes the image the orbs draw from. Plain Qt Gui, so that the build's atlas baker
// (assets/bake_orb_atlas.cpp) decodes with the very same code as the app.

#include <QImage>
#include <QString>

#include <optional>

namespace tamvo::orbatlas {

inline constexpr int kColumns = 12;
inline constexpr int kRows = 10;
inline constexpr int kCell = 78;

// The asset at `path` decoded with cells of `cell` px, premultiplied ARGB32: read straight at that
// size when the file is exactly the grid, the grid's part scaled when it is larger; a null image
// when it cannot be read or is smaller than the grid.
QImage decode(const QString& path, int cell);

// The atlas the build decoded from the shipped asset with cells of `cell` px, when it baked one of
// that size: an image over the library's read-only data (never copied; its pages are the
// library file's, shared and clean, and only those read are loaded).
std::optional<QImage> baked(int cell);

}  // namespace tamvo::orbatlas
