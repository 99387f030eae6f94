#pragma once

#include "os/window_sprites.h"

namespace tamvo::os {

// Sheets kept as X pixmaps of the window's own depth, filled once cell by cell (PutImage) over the
// toolkit's connection; drawing is one CopyArea into the window, with graphics exposures off so
// the server sends nothing back. Needs a true-colour visual of 24 or 32 bits stored as 32 bits a
// pixel in this machine's byte order, as X servers the toolkit draws on have; anything else, and
// any display but X11, gets no sheets.
class X11WindowSprites final : public WindowSprites {
    Q_OBJECT
public:
    bool keepsSheetsFor(const QWindow* window) const override;
    std::unique_ptr<SpriteSheet> create(QWindow* window, int cell, int count) override;
};

}  // namespace tamvo::os
