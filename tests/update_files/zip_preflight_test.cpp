#include "archive/zip_preflight.h"

#include "archive/safe_zip_extractor.h"
#include "await_task.h"
#include "core/update_errors.h"
#include "zip_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace tamvo::update {
namespace zip_preflight_test {

using test::ZipEntryPlan;
using test::ZipPlan;

constexpr int64_t kEntryLimit = SafeZipExtractor::maximumEntryBytes;
constexpr int64_t kTotalLimit = SafeZipExtractor::maximumTotalBytes;

class ZipPreflightTest : public ::testing::Test {
protected:
    QString check(const QByteArray& bytes, bool rejectSymlinks = true) {
        const QString path = dir.filePath(QStringLiteral("archive.zip"));
        test::writeFile(path, bytes);
        try {
            tamvo::update::test::await(preflightZipArchive(path, kEntryLimit, kTotalLimit, rejectSymlinks));
            return {};
        } catch (const FormatException& e) {
            return e.message();
        }
    }
    static ZipPlan simple() {
        ZipPlan plan;
        plan.entries = {ZipEntryPlan::directory("App/"), ZipEntryPlan::file("App/tamvo", "binary", 0100755)};
        plan.entries.append(ZipEntryPlan::file("App/readme.txt", QByteArray(5000, 'r')));
        plan.entries.last().deflate = true;
        return plan;
    }

    QTemporaryDir dir;
};

TEST_F(ZipPreflightTest, WellFormedVariantsPass) {
    struct Case {
        const char* name;
        std::function<void(ZipPlan&)> patch;
    };
    const std::vector<Case> cases = {
        {"plain", [](ZipPlan&) {}},
        {"comment", [](ZipPlan& s) { s.comment = "a comment"; }},
        {"gap before end", [](ZipPlan& s) { s.gapBeforeEnd = "padding"; }},
        {"zip64 end records", [](ZipPlan& s) { s.zip64End = true; }},
        {"zip64 entry", [](ZipPlan& s) { s.entries[1].zip64 = true; }},
        {"descriptor with signature", [](ZipPlan& s) { s.entries[2].dataDescriptor = true; }},
        {"descriptor without signature",
         [](ZipPlan& s) {
             s.entries[2].dataDescriptor = true;
             s.entries[2].descriptorSignature = false;
         }},
        {"zip64 descriptor",
         [](ZipPlan& s) {
             s.entries[2].dataDescriptor = true;
             s.entries[2].zip64 = true;
         }},
        {"utf-8 name", [](ZipPlan& s) {
             s.entries[1].name = "App/t\xc3\xa4mvo";
             s.entries[1].flags = 0x0800;
         }},
        // Right-to-left letters and a joiner are text, not reordering controls.
        {"hebrew name with a joiner", [](ZipPlan& s) {
             s.entries[1].name = "App/\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xe2\x80\x8d.txt";
             s.entries[1].flags = 0x0800;
         }},
        {"symlink allowed when asked", [](ZipPlan& s) { s.entries.append(ZipEntryPlan::file("App/link", "tamvo", 0120777)); }},
        {"exactly the entry limit", [](ZipPlan& s) {
             s.entries[1].zip64 = true;
             s.entries[1].declaredSize = kEntryLimit;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipPlan plan = simple();
        c.patch(plan);
        EXPECT_EQ(check(test::buildZip(plan), false), QString());
    }
}

TEST_F(ZipPreflightTest, EachStructuralFaultHasItsMessage) {
    const QByteArray valid = test::buildZip(simple());
    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
        QString error;
    };
    auto patched = [](std::function<void(ZipPlan&)> patch) {
        return [patch] {
            ZipPlan plan = simple();
            patch(plan);
            return test::buildZip(plan);
        };
    };
    const std::vector<Case> cases = {
        {"21 bytes", [] { return QByteArray(21, 'z'); }, "ZIP end-of-central-directory is missing."},
        {"byte appended", [&] { return valid + "x"; }, "ZIP end-of-central-directory is malformed."},
        {"truncated", [&] { return valid.left(valid.size() - 30); }, "ZIP end-of-central-directory is malformed."},
        {"cut in the middle", [&] { return valid.left(100) + valid.right(22); }, "ZIP central-directory range is invalid."},
        {"too many entries", patched([](ZipPlan& s) {
             s.zip64End = true;
             s.claimedEntries = 100001;
         }),
         "ZIP contains 100001 entries; limit is 100000."},
        {"directory declared empty", patched([](ZipPlan& s) { s.claimedDirectorySize = 0; }),
         "ZIP central directory is truncated."},
        {"directory longer than the entries", patched([](ZipPlan& s) {
             s.gapBeforeEnd = QByteArray(10, '\0');
             s.claimedDirectorySize = 10 + 3 * 46 + 4 + 9 + 14;
         }),
         "ZIP central-directory size is inconsistent."},
        {"overlapping offsets", patched([](ZipPlan& s) { s.entries[2].pointAtEntry = 1; }), "ZIP local-file offsets overlap."},
        {"local name differs", patched([](ZipPlan& s) { s.entries[1].localName = QByteArray("App/tamvX"); }),
         "ZIP local and central filenames differ."},
        {"local flags differ", patched([](ZipPlan& s) { s.entries[1].localFlags = 0x0800; }),
         "ZIP local and central general-purpose flags differ."},
        {"crc differs", patched([](ZipPlan& s) { s.entries[1].centralCrc = 1234; }), "ZIP local and central CRC values differ."},
        {"descriptor differs", patched([](ZipPlan& s) {
             s.entries[2].dataDescriptor = true;
             s.entries[2].centralCrc = 99;
         }),
         "ZIP data descriptor and central metadata differ."},
        {"entry over 4 GiB", patched([](ZipPlan& s) {
             s.entries[1].zip64 = true;
             s.entries[1].declaredSize = kEntryLimit + 1;
         }),
         "ZIP entry exceeds the 4294967296-byte limit."},
        {"entries over 8 GiB", patched([](ZipPlan& s) {
             for (int i : {1, 2}) {
                 s.entries[i].zip64 = true;
                 s.entries[i].declaredSize = kEntryLimit;
             }
             s.entries.append(ZipEntryPlan::file("App/more", "m"));
         }),
         "ZIP entries exceed the 8589934592-byte cumulative limit."},
        {"zip64 size overflows", patched([](ZipPlan& s) {
             s.entries[1].zip64 = true;
             s.entries[1].declaredSize = -5;
         }),
         "ZIP64 entry metadata overflows."},
        {"zip-slip", patched([](ZipPlan& s) { s.entries[1].name = "App/../../evil"; }), "Unsafe update path: App/../../evil"},
        {"absolute", patched([](ZipPlan& s) { s.entries[1].name = "/etc/x"; }), "Unsafe update path: /etc/x"},
        {"drive", patched([](ZipPlan& s) { s.entries[1].name = "C:x"; }), "Unsafe update path: C:x"},
        {"backslash dot-dot", patched([](ZipPlan& s) { s.entries[1].name = "..\\x"; }), "Unsafe update path: ..\\x"},
        {"bad utf-8", patched([](ZipPlan& s) {
             s.entries[1].name = "App/\xff\xfe";
             s.entries[1].flags = 0x0800;
         }),
         "ZIP entry name is not valid UTF-8."},
        {"symlink", patched([](ZipPlan& s) { s.entries.append(ZipEntryPlan::file("App/link", "../../etc", 0120777)); }),
         "ZIP entry is a symbolic link: App/link"},
        // Names the file system or a reader would take differently from what the archive says.
        {"NUL in a name", patched([](ZipPlan& s) { s.entries[1].name = QByteArray("App/run\0.txt", 12); }),
         "ZIP entry name contains a control character: App/run\\u0000.txt"},
        {"line break in a name", patched([](ZipPlan& s) { s.entries[1].name = "App/a\nb"; }),
         "ZIP entry name contains a control character: App/a\\u000ab"},
        {"escape in a name", patched([](ZipPlan& s) { s.entries[1].name = "App/\x1b[31mred"; }),
         "ZIP entry name contains a control character: App/\\u001b[31mred"},
        {"C1 control in a UTF-8 name", patched([](ZipPlan& s) {
             s.entries[1].name = "App/a\xc2\x85";
             s.entries[1].flags = 0x0800;
         }),
         "ZIP entry name contains a control character: App/a\\u0085"},
        // Characters that reorder what a listing shows: "App/<U+202E>exe.txt" reads "App/txt.exe".
        {"right-to-left override", patched([](ZipPlan& s) {
             s.entries[1].name = "App/\xe2\x80\xae" "exe.txt";
             s.entries[1].flags = 0x0800;
         }),
         "ZIP entry name contains a character that reorders text: App/\\u202eexe.txt"},
        {"right-to-left isolate", patched([](ZipPlan& s) {
             s.entries[1].name = "App/\xe2\x81\xa7" "a";
             s.entries[1].flags = 0x0800;
         }),
         "ZIP entry name contains a character that reorders text: App/\\u2067a"},
        {"right-to-left mark", patched([](ZipPlan& s) {
             s.entries[1].name = "App/a\xe2\x80\x8f";
             s.entries[1].flags = 0x0800;
         }),
         "ZIP entry name contains a character that reorders text: App/a\\u200f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.bytes()), c.error);
    }
}

// Writes a little-endian value into `bytes` at `at`, counted from the end when negative.
QByteArray patchedAt(QByteArray bytes, qsizetype at, uint64_t value, int width) {
    if (at < 0) at += bytes.size();
    for (int i = 0; i < width; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST_F(ZipPreflightTest, EndRecordsAreCheckedFieldByField) {
    ZipPlan plan = simple();
    plan.zip64End = true;
    const QByteArray zip64 = test::buildZip(plan);
    const QByteArray plain = test::buildZip(simple());
    // From the end: the end record (22 bytes), the locator (20) and the ZIP64 record (56) before it.
    constexpr qsizetype kEnd = -22;
    constexpr qsizetype kLocator = -42;
    constexpr qsizetype kRecord = -98;
    QByteArray endOnly(22, '\0');
    endOnly = patchedAt(patchedAt(patchedAt(endOnly, 0, 0x06054B50, 4), 8, 0xFFFF, 2), 10, 0xFFFF, 2);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"disk number", patchedAt(plain, kEnd + 4, 1, 2), "Multi-disk ZIP archives are unsupported."},
        {"entries on this disk", patchedAt(plain, kEnd + 8, 2, 2), "Multi-disk ZIP archives are unsupported."},
        {"no locator room", endOnly, "ZIP64 locator is missing."},
        {"locator disks", patchedAt(zip64, kLocator + 16, 2, 4), "ZIP64 locator is malformed."},
        {"locator signature", patchedAt(zip64, kLocator, 0x12345678, 4), "ZIP64 locator is malformed."},
        {"record offset negative", patchedAt(zip64, kLocator + 8, 0x8000000000000000ULL, 8),
         "ZIP64 directory record range is invalid."},
        {"record past locator", patchedAt(zip64, kLocator + 8, uint64_t(zip64.size()), 8),
         "ZIP64 directory record range is invalid."},
        {"record size", patchedAt(zip64, kRecord + 4, 10, 8), "ZIP64 directory record is malformed."},
        {"record disk", patchedAt(zip64, kRecord + 16, 1, 4), "ZIP64 directory record is malformed."},
        {"record counts", patchedAt(zip64, kRecord + 24, 4, 8), "ZIP64 entry count is invalid."},
        {"directory size negative", patchedAt(zip64, kRecord + 40, 0xFFFFFFFFFFFFFFFFULL, 8),
         "ZIP64 directory metadata overflows."},
        {"directory past record", patchedAt(zip64, kRecord + 40, 100000, 8), "ZIP central-directory range is invalid."},
    };
    EXPECT_EQ(check(zip64), QString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.bytes), QString::fromUtf8(c.error));
    }
}

TEST_F(ZipPreflightTest, TheEntryCountLimitIsInclusive) {
    ZipPlan plan;
    plan.zip64End = true;  // more entries than the plain end record can count
    for (int i = 0; i < 100000; ++i) plan.entries.append(ZipEntryPlan::file("f" + QByteArray::number(i), {}));
    EXPECT_EQ(check(test::buildZip(plan)), QString());
    plan.entries.append(ZipEntryPlan::file("last", {}));
    EXPECT_EQ(check(test::buildZip(plan)), QStringLiteral("ZIP contains 100001 entries; limit is 100000."));
}

TEST(NormalizeArchivePathTest, SeparatorsAndDotSegments) {
    EXPECT_EQ(normalizeArchivePath(QStringLiteral("./a//b")), QStringLiteral("a/b"));
    EXPECT_EQ(normalizeArchivePath(QStringLiteral("a\\b")), QStringLiteral("a/b"));
    EXPECT_EQ(normalizeArchivePath(QStringLiteral("././/")), QString());
    EXPECT_EQ(normalizeArchivePath(QStringLiteral("a/b/")), QStringLiteral("a/b"));
    for (const char* unsafe : {"a/../b", "/etc/x", "C:x", "..\\x", "\\abs"}) {
        try {
            normalizeArchivePath(QString::fromLatin1(unsafe));
            ADD_FAILURE() << unsafe;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unsafe update path: ") + QString::fromLatin1(unsafe));
        }
    }
}

}  // namespace zip_preflight_test
}  // namespace tamvo::update
