#include "os/linux/font_tables/font_tables_in_place.h"

#include "support/test_env.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QString>

#include <gtest/gtest.h>

#include <dlfcn.h>

// The shaper's entry points the pass-through test calls, as the toolkit loaded them.
extern "C" {
struct hb_face_t;
struct hb_blob_t;
using hb_reference_table_func_t = hb_blob_t* (*)(hb_face_t*, unsigned int, void*);
using hb_destroy_func_t = void (*)(void*);
hb_face_t* hb_face_create_for_tables(hb_reference_table_func_t, void*, hb_destroy_func_t);
}

namespace tamvo::os {
namespace test_font_tables_in_place {

template <typename Function>
Function shaperFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

using BlobCreate = hb_blob_t* (*)(const char*, unsigned int, int, void*, hb_destroy_func_t);
BlobCreate blobCreate = nullptr;

QFont interAt(int pixels, QFont::Weight weight) {
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// A line of pairs the typeface kerns tightly through its positioning table.
const QString kKernedLine = QStringLiteral("AVAVAVAV To Ty Wa");

TEST(FontTablesInPlace, ATypefaceFromAFileIsShapedFromTheFilesMapping) {
    TAMVO_NEEDS(QFontDatabase::hasFamily(QStringLiteral("Inter")), "the Inter typeface (fonts-inter)");
    const int before = fontFacesReadInPlace();
    QFontMetricsF(interAt(31, QFont::ExtraLight)).horizontalAdvance(kKernedLine);
    EXPECT_GT(fontFacesReadInPlace(), before);
}

// The tables the shaper reads in place are the font's own: its kerning applies as it does from
// copies, and turning kerning off still makes the line wider.
TEST(FontTablesInPlace, KerningFromTheMappedTablesApplies) {
    TAMVO_NEEDS(QFontDatabase::hasFamily(QStringLiteral("Inter")), "the Inter typeface (fonts-inter)");
    for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold, QFont::Black}) {
        QFont kerned = interAt(48, weight);
        QFont unkerned = kerned;
        unkerned.setKerning(false);
        const qreal tight = QFontMetricsF(kerned).horizontalAdvance(kKernedLine);
        const qreal loose = QFontMetricsF(unkerned).horizontalAdvance(kKernedLine);
        EXPECT_GT(tight, 0.0) << weight;
        EXPECT_LT(tight, loose - 10.0) << weight;
    }
    EXPECT_GT(fontFacesReadInPlace(), 0);
}

// A face anyone else makes (the shaper itself, another library) keeps its own tables and its own
// closure, destroyed once with the face.
struct OwnTables {
    int asked = 0;
    int destroyed = 0;
};

TEST(FontTablesInPlace, AFaceOfAnotherCallerKeepsItsOwnTables) {
    blobCreate = shaperFunction<BlobCreate>("hb_blob_create");
    const auto referenceTable = shaperFunction<hb_blob_t* (*)(hb_face_t*, unsigned int)>("hb_face_reference_table");
    const auto blobLength = shaperFunction<unsigned int (*)(hb_blob_t*)>("hb_blob_get_length");
    const auto blobDestroy = shaperFunction<void (*)(hb_blob_t*)>("hb_blob_destroy");
    const auto faceDestroy = shaperFunction<void (*)(hb_face_t*)>("hb_face_destroy");
    ASSERT_TRUE(blobCreate && referenceTable && blobLength && blobDestroy && faceDestroy);
    static const char kTable[] = "tamvo!";

    OwnTables tables;
    const int before = fontFacesReadInPlace();
    hb_face_t* face = hb_face_create_for_tables(
        [](hb_face_t*, unsigned int tag, void* userData) -> hb_blob_t* {
            auto* own = static_cast<OwnTables*>(userData);
            ++own->asked;
            const unsigned int length = tag == 0x54455354 /* TEST */ ? sizeof kTable : 0;
            return blobCreate(kTable, length, 1, nullptr, nullptr);
        },
        &tables, [](void* userData) { ++static_cast<OwnTables*>(userData)->destroyed; });
    ASSERT_NE(face, nullptr);
    hb_blob_t* table = referenceTable(face, 0x54455354);
    EXPECT_EQ(blobLength(table), sizeof kTable);
    EXPECT_GE(tables.asked, 1);
    blobDestroy(table);
    EXPECT_EQ(tables.destroyed, 0);
    faceDestroy(face);
    EXPECT_EQ(tables.destroyed, 1);
    EXPECT_EQ(fontFacesReadInPlace(), before);
}

}  // namespace test_font_tables_in_place
}  // namespace tamvo::os
