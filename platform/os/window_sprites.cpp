#include "os/window_sprites.h"

#include "os/linux/x11_window_sprites.h"

namespace tamvo::os {

namespace {
WindowSprites* installed = nullptr;
}  // namespace

SpriteSheet::~SpriteSheet() = default;

WindowSprites::~WindowSprites() = default;

WindowSprites& windowSprites() {
    static X11WindowSprites display;
    return installed ? *installed : display;
}

void setWindowSprites(WindowSprites* sprites) { installed = sprites; }

}  // namespace tamvo::os
