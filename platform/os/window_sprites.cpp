#include "os/window_sprites.h"

#include "os/linux/x11_window_sprites.h"

namespace tamvo::os {

namespace {
WindowSprites* installed = nullptr;
}  // namespace

SpriteSheet::~SpriteSheet() = default;

bool SpriteSheet::play(Schedule, const QRect&, QPoint) { return false; }

void SpriteSheet::stop() {}

WindowSprites::~WindowSprites() = default;

WindowSprites& windowSprites() {
    static X11WindowSprites display;
    return installed ? *installed : display;
}

void setWindowSprites(WindowSprites* sprites) { installed = sprites; }

}  // namespace tamvo::os
