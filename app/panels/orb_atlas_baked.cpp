#include "panels/orb_atlas.h"

#include TAMVO_ORB_ATLAS_BAKED_DIGEST_HEADER

// The atlas the build decoded from the shipped asset (assets/bake_orb_atlas.cpp), premultiplied
// ARGB32 rows of TAMVO_ORB_ATLAS_BAKED_CELL px cells, kept in the library's read-only data.
// Decoded at start instead, the same pixels were some 480 KB of the process's own memory for as
// long as the orb lives.
// The rows' digest rides along as a comment: a compiler cache does not read what .incbin takes
// in, and so sees new rows as a new source.
asm("# orb atlas " TAMVO_ORB_ATLAS_BAKED_DIGEST "\n"
    ".pushsection .rodata.tamvo_orb_atlas,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl tamvo_orb_atlas_baked\n"
    ".hidden tamvo_orb_atlas_baked\n"
    ".type tamvo_orb_atlas_baked, @object\n"
    "tamvo_orb_atlas_baked:\n"
    ".incbin \"" TAMVO_ORB_ATLAS_BAKED_FILE "\"\n"
    ".globl tamvo_orb_atlas_baked_end\n"
    ".hidden tamvo_orb_atlas_baked_end\n"
    "tamvo_orb_atlas_baked_end:\n"
    ".size tamvo_orb_atlas_baked, tamvo_orb_atlas_baked_end - tamvo_orb_atlas_baked\n"
    ".popsection\n");

extern "C" const uchar tamvo_orb_atlas_baked[];
extern "C" const uchar tamvo_orb_atlas_baked_end[];

namespace tamvo::orbatlas {

std::optional<QImage> baked(int cell) {
    if (cell != TAMVO_ORB_ATLAS_BAKED_CELL) return std::nullopt;
    const int width = kColumns * cell;
    const int height = kRows * cell;
    const qsizetype bytesPerLine = qsizetype(width) * 4;
    if (tamvo_orb_atlas_baked_end - tamvo_orb_atlas_baked != bytesPerLine * height) return std::nullopt;
    // Read-only data: the image never writes to it (one that wanted to would copy it first).
    return QImage(tamvo_orb_atlas_baked, width, height, bytesPerLine, QImage::Format_ARGB32_Premultiplied);
}

}  // namespace tamvo::orbatlas
