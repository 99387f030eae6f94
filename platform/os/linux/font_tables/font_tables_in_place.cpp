#include "os/linux/font_tables/font_tables_in_place.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <unordered_set>

#include <ft2build.h>
#include FT_FREETYPE_H

// The shaper's few entry points used here, declared by hand: its development headers are not
// needed for four functions whose signatures are part of its stable interface.
extern "C" {
struct hb_face_t;
struct hb_blob_t;
using hb_reference_table_func_t = hb_blob_t* (*)(hb_face_t*, unsigned int tag, void* userData);
using hb_destroy_func_t = void (*)(void*);
constexpr int kHbMemoryModeReadonly = 1;  // HB_MEMORY_MODE_READONLY

__attribute__((visibility("default"))) hb_face_t* hb_face_create_for_tables(hb_reference_table_func_t, void*,
                                                                            hb_destroy_func_t);
}

namespace tamvo::os {
namespace {

template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The libraries' own definitions, behind the ones exported here.
struct Libraries {
    decltype(&FT_New_Face) newFace = nextDefinition<decltype(&FT_New_Face)>("FT_New_Face");
    decltype(&FT_New_Memory_Face) newMemoryFace = nextDefinition<decltype(&FT_New_Memory_Face)>("FT_New_Memory_Face");
    decltype(&FT_Done_Face) doneFace = nextDefinition<decltype(&FT_Done_Face)>("FT_Done_Face");
    hb_face_t* (*faceForTables)(hb_reference_table_func_t, void*, hb_destroy_func_t) =
        nextDefinition<decltype(faceForTables)>("hb_face_create_for_tables");
    hb_blob_t* (*blobCreate)(const char*, unsigned int, int, void*, hb_destroy_func_t) =
        nextDefinition<decltype(blobCreate)>("hb_blob_create");
    hb_face_t* (*faceCreate)(hb_blob_t*, unsigned int) = nextDefinition<decltype(faceCreate)>("hb_face_create");
    void (*blobDestroy)(hb_blob_t*) = nextDefinition<decltype(blobDestroy)>("hb_blob_destroy");
};

const Libraries& libraries() {
    static const Libraries found;
    return found;
}

// The font engine's faces that are open now. Faces are opened on any thread that lays out text.
std::mutex facesLock;
std::unordered_set<FT_Face>& openFaces() {
    static auto* faces = new std::unordered_set<FT_Face>;  // outlives every static destructor
    return *faces;
}

void remember(FT_Error error, FT_Face* face) {
    if (error != 0 || !face || !*face) return;
    const std::lock_guard lock(facesLock);
    openFaces().insert(*face);
}

bool isOpenFace(FT_Face face) {
    const std::lock_guard lock(facesLock);
    return openFaces().contains(face);
}

// A face read whole into memory whose data is an OpenType font or collection, the data the shaper
// parses itself (FreeType also opens formats it does not, whose tables it gives out otherwise).
bool holdsOpenTypeData(FT_Face face) {
    if (!face->stream || !face->stream->base || face->stream->size < 12) return false;
    const unsigned char* data = face->stream->base;
    const auto tag = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                     (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]};
    return tag == 0x00010000 || tag == 0x4F54544F /* OTTO */ || tag == 0x74727565 /* true */ ||
           tag == 0x74746366 /* ttcf */;
}

std::atomic<int> facesReadInPlace{0};

// The toolkit's callback and its closure: the closure is a heap block the toolkit hands over with
// `free` as its destructor, whose first member is the font engine's face handle.
bool isToolkitFaceData(hb_reference_table_func_t referenceTable, void* userData, hb_destroy_func_t destroy) {
    if (!referenceTable || !userData || destroy != &std::free) return false;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(referenceTable), &info) == 0 || !info.dli_fname) return false;
    return std::strstr(info.dli_fname, "libQt6Gui.so") != nullptr;
}

}  // namespace

int fontFacesReadInPlace() { return facesReadInPlace.load(std::memory_order_relaxed); }

}  // namespace tamvo::os

using namespace tamvo::os;

extern "C" {

__attribute__((visibility("default"))) FT_Error FT_New_Face(FT_Library library, const char* path, FT_Long index,
                                                            FT_Face* face) {
    const FT_Error error = libraries().newFace(library, path, index, face);
    remember(error, face);
    return error;
}

__attribute__((visibility("default"))) FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* data,
                                                                   FT_Long size, FT_Long index, FT_Face* face) {
    const FT_Error error = libraries().newMemoryFace(library, data, size, index, face);
    remember(error, face);
    return error;
}

__attribute__((visibility("default"))) FT_Error FT_Done_Face(FT_Face face) {
    if (face) {
        const std::lock_guard lock(facesLock);
        openFaces().erase(face);
    }
    return libraries().doneFace(face);
}

hb_face_t* hb_face_create_for_tables(hb_reference_table_func_t referenceTable, void* userData,
                                     hb_destroy_func_t destroy) {
    const Libraries& lib = libraries();
    if (isToolkitFaceData(referenceTable, userData, destroy)) {
        const FT_Face face = *static_cast<FT_Face*>(userData);
        // The whole file in memory (mapped, or read for a font given as data), for as long as the
        // engine's face is open; the engine closes the shaper's face first.
        if (lib.blobCreate && lib.faceCreate && lib.blobDestroy && isOpenFace(face) && holdsOpenTypeData(face)) {
            hb_blob_t* file = lib.blobCreate(reinterpret_cast<const char*>(face->stream->base),
                                             static_cast<unsigned int>(face->stream->size), kHbMemoryModeReadonly,
                                             nullptr, nullptr);
            hb_face_t* inPlace = lib.faceCreate(file, static_cast<unsigned int>(face->face_index & 0xFFFF));
            lib.blobDestroy(file);
            std::free(userData);
            facesReadInPlace.fetch_add(1, std::memory_order_relaxed);
            return inPlace;
        }
    }
    return lib.faceForTables(referenceTable, userData, destroy);
}

}  // extern "C"
