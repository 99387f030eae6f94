#include "archive/safe_zip_extractor.h"

#include "await_task.h"
#include "core/update_errors.h"
#include "zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace tamvo::update {
namespace safe_zip_extractor_test {

using test::ZipEntryPlan;
using test::ZipPlan;

// Every path below `root` with its size (or "dir"/"link"), sorted: a listing to compare.
QStringList listing(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString kind = info.isSymLink() ? QStringLiteral("link")
                             : info.isDir()   ? QStringLiteral("dir")
                                              : QString::number(info.size());
        out.append(info.filePath().mid(root.size()) + QLatin1Char(' ') + kind);
    }
    out.sort();
    return out;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

uint32_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

class SafeZipExtractorTest : public ::testing::Test {
protected:
    SafeZipExtractorTest() {
        parent = QDir(dir.path()).canonicalPath() + QStringLiteral("/staging");
        stage = parent + QStringLiteral("/mirevo_stage_test");
        QDir().mkpath(stage);
        test::writeFile(parent + QStringLiteral("/neighbour.txt"), "outside the stage");
        destination = stage + QStringLiteral("/Tamvo Assistant");
        zip = stage + QStringLiteral("/.mirevo_artifact.zip");
    }

    QString extract(const QByteArray& archive, const QString& platform = QStringLiteral("linux")) {
        test::writeFile(zip, archive);
        try {
            tamvo::update::test::await(SafeZipExtractor().extract(zip, destination, platform));
            return {};
        } catch (const FormatException& e) {
            return QStringLiteral("format: ") + e.message();
        } catch (const FileSystemException& e) {
            return QStringLiteral("fs: ") + e.message();
        } catch (const UnsupportedOperationError& e) {
            return QStringLiteral("unsupported: ") + e.message();
        }
    }

    QTemporaryDir dir;
    QString parent;
    QString stage;
    QString destination;
    QString zip;
};

TEST_F(SafeZipExtractorTest, WritesTheTreeWithItsModes) {
    ZipPlan plan;
    plan.entries = {ZipEntryPlan::directory("bin/", 040755), ZipEntryPlan::file("bin/tamvo", "#!/bin/sh\n", 0100755),
                    ZipEntryPlan::file("lib/libx.so", QByteArray(300000, 'L'), 0100644),
                    ZipEntryPlan::directory("share/", 040644), ZipEntryPlan::file("share/ro.txt", "read only", 0100444),
                    ZipEntryPlan::file("./odd//path.txt", "normalised", 0100600),
                    ZipEntryPlan::file("sub/.mirevo_stage_provenance.json", "nested names are fine"),
                    ZipEntryPlan::file("t\xc3\xa4mvo.txt", "utf-8 name"), ZipEntryPlan::file("caf\xe9.txt", "latin-1 name"),
                    ZipEntryPlan::directory("open/", 040777), ZipEntryPlan::file("open/all.sh", "#!/bin/sh\n", 0104777),
                    ZipEntryPlan::file("open/group.txt", "shared", 0100664)};
    plan.entries[7].flags = 0x0800;
    plan.entries[2].deflate = true;
    plan.entries[4].dataDescriptor = true;
    EXPECT_EQ(extract(test::buildZip(plan)), QString());
    EXPECT_EQ(contentOf(destination + QStringLiteral("/bin/tamvo")), QByteArray("#!/bin/sh\n"));
    EXPECT_EQ(contentOf(destination + QStringLiteral("/lib/libx.so")), QByteArray(300000, 'L'));
    EXPECT_EQ(contentOf(destination + QStringLiteral("/odd/path.txt")), QByteArray("normalised"));
    EXPECT_EQ(contentOf(destination + QString::fromUtf8("/t\u00e4mvo.txt")), QByteArray("utf-8 name"));
    EXPECT_EQ(contentOf(destination + QString::fromUtf8("/caf\u00e9.txt")), QByteArray("latin-1 name"));
    EXPECT_EQ(modeOf(destination + QStringLiteral("/bin/tamvo")), 0755u);
    EXPECT_EQ(modeOf(destination + QStringLiteral("/share/ro.txt")), 0444u);
    EXPECT_EQ(modeOf(destination + QStringLiteral("/odd/path.txt")), 0600u);
    EXPECT_EQ(modeOf(destination + QStringLiteral("/bin")), 0755u);
    // The installed app is its owner's alone: no write for group or others, no set-id bits.
    EXPECT_EQ(modeOf(destination + QStringLiteral("/open/all.sh")), 0755u);
    EXPECT_EQ(modeOf(destination + QStringLiteral("/open/group.txt")), 0644u);
    EXPECT_EQ(modeOf(destination + QStringLiteral("/open")), 0755u);
    // A directory mode without an execute bit is not applied.
    EXPECT_NE(modeOf(destination + QStringLiteral("/share")), 0644u);
    // Nothing is left beside the destination but the archive itself.
    EXPECT_EQ(QDir(stage).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{".mirevo_artifact.zip", "Tamvo Assistant"}));
}

TEST_F(SafeZipExtractorTest, MergesIntoAnExistingDestination) {
    QDir().mkpath(destination + QStringLiteral("/a"));
    test::writeFile(destination + QStringLiteral("/a/old.txt"), "kept");
    test::writeFile(destination + QStringLiteral("/a/new.txt"), "replaced");
    ZipPlan plan;
    plan.entries = {ZipEntryPlan::file("a/new.txt", "fresh")};
    EXPECT_EQ(extract(test::buildZip(plan)), QString());
    EXPECT_EQ(contentOf(destination + QStringLiteral("/a/old.txt")), QByteArray("kept"));
    EXPECT_EQ(contentOf(destination + QStringLiteral("/a/new.txt")), QByteArray("fresh"));

    QDir().mkpath(destination + QStringLiteral("/a/clash"));
    plan.entries = {ZipEntryPlan::file("a/clash", "a file over a directory")};
    EXPECT_TRUE(extract(test::buildZip(plan)).startsWith(QStringLiteral("fs: ")));
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/a/clash")).isDir());
}

TEST_F(SafeZipExtractorTest, MacOSArchivesAreRefusedBeforeReadingThem) {
    for (const QString& platform : {QString(), QStringLiteral("macos")}) {
        EXPECT_EQ(extract("not even a zip", platform),
                  QStringLiteral("unsupported: macOS app zips must be extracted with /usr/bin/ditto."));
    }
}

TEST_F(SafeZipExtractorTest, HostileArchivesAreRefusedWithNothingWrittenOutsideTheStage) {
    struct Case {
        const char* name;
        std::function<ZipPlan()> plan;
        QString error;
    };
    auto one = [](ZipEntryPlan entry) {
        return [entry] {
            ZipPlan plan;
            plan.entries = {ZipEntryPlan::file("ok.txt", "fine"), entry};
            return plan;
        };
    };
    ZipEntryPlan bomb = ZipEntryPlan::file("bomb.bin", QByteArray(64 * 1024 * 1024, '\0'));
    bomb.deflate = true;
    bomb.declaredSize = 1000;
    ZipEntryPlan encrypted = ZipEntryPlan::file("secret.txt", QByteArray(40, 'e'));
    encrypted.flags = 0x0001;
    ZipEntryPlan huge = ZipEntryPlan::file("huge.bin", "tiny");
    huge.zip64 = true;
    huge.declaredSize = 5LL * 1024 * 1024 * 1024;
    const std::vector<Case> cases = {
        {"zip-slip", one(ZipEntryPlan::file("../../escape.txt", "x")), "format: Unsafe update path: ../../escape.txt"},
        {"nested zip-slip", one(ZipEntryPlan::file("a/b/../../../escape.txt", "x")),
         "format: Unsafe update path: a/b/../../../escape.txt"},
        {"absolute", one(ZipEntryPlan::file("/tmp/escape.txt", "x")), "format: Unsafe update path: /tmp/escape.txt"},
        {"backslashes", one(ZipEntryPlan::file("..\\escape.txt", "x")), "format: Unsafe update path: ..\\escape.txt"},
        {"symlink", one(ZipEntryPlan::file("link", "../../etc/passwd", 0120777)), "format: ZIP entry is a symbolic link: link"},
        {"duplicate", one(ZipEntryPlan::file("ok.txt", "again")), "format: ZIP entry path is duplicated: ok.txt"},
        {"duplicate after normalising", one(ZipEntryPlan::file("./ok.txt", "again")),
         "format: ZIP entry path is duplicated: ./ok.txt"},
        {"case collision", one(ZipEntryPlan::file("OK.txt", "upper")),
         "format: ZIP entry paths differ only in letter case: OK.txt"},
        {"case collision in a folder", [] {
             ZipPlan plan;
             plan.entries = {ZipEntryPlan::file("Lib/a", "1"), ZipEntryPlan::file("lib/b", "2")};
             return plan;
         },
         "format: ZIP entry paths differ only in letter case: lib/b"},
        {"reserved name", one(ZipEntryPlan::file(".MIREVO_STAGE_PROVENANCE.JSON", "{}")),
         "format: ZIP entry uses a reserved updater control-plane file: .MIREVO_STAGE_PROVENANCE.JSON"},
        {"huge declared size", one(huge), "format: ZIP entry exceeds the 4294967296-byte limit."},
        {"ratio bomb", one(bomb), "format: ZIP entry decoded size differs from metadata: bomb.bin"},
        {"truncated", [] {
             ZipPlan plan;
             plan.entries = {ZipEntryPlan::file("ok.txt", "fine")};
             plan.comment = "cut";  // the cut below lands inside the end record
             return plan;
         },
         "format: ZIP end-of-central-directory is malformed."},
        {"encrypted", one(encrypted), "format: ZIP entry is encrypted: secret.txt"},
        {"name reordered by a right-to-left override", one([] {
             ZipEntryPlan entry = ZipEntryPlan::file("\xe2\x80\xae" "exe.txt", "x");
             entry.flags = 0x0800;
             return entry;
         }()),
         "format: ZIP entry name contains a character that reorders text: \\u202eexe.txt"},
    };
    test::writeFile(zip, {});
    const QStringList before = listing(parent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray archive = test::buildZip(c.plan());
        if (QByteArray(c.name) == "truncated") archive.chop(2);
        EXPECT_EQ(extract(archive), c.error);
        QFile::remove(zip);
        test::writeFile(zip, {});
        EXPECT_EQ(listing(parent), before);
    }
}

// An archive that claims to unpack to far more than its own size is refused from its directory
// alone, before anything is written: its entries' data is never read.
TEST_F(SafeZipExtractorTest, AnArchiveThatWouldUnpackFarBeyondItsSizeIsRefusedBeforeWriting) {
    constexpr int64_t kRatio = SafeZipExtractor::maximumExpansionRatio;
    // 3 MiB of data that does not pack, so the ratio (not the floor) is what counts.
    QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 24);
    const auto archiveClaiming = [&noise](int64_t declared) {
        ZipEntryPlan entry = ZipEntryPlan::file("payload.bin", noise);
        entry.declaredSize = declared;
        ZipPlan plan;
        plan.entries = {entry};
        return test::buildZip(plan);
    };
    // The declared size is a fixed-width field: the archive's size does not depend on it.
    const int64_t packed = archiveClaiming(0).size();
    const int64_t bomb = 1024LL * 1024 * 1024;
    const struct {
        const char* name;
        QByteArray archive;
        QString error;
    } cases[] = {
        {"a gigabyte in a tiny archive", [&] {
             ZipEntryPlan entry = ZipEntryPlan::file("zeros.bin", "0");
             entry.declaredSize = bomb;
             ZipPlan plan;
             plan.entries = {entry};
             return test::buildZip(plan);
         }(),
         QStringLiteral("format: ZIP entries unpack to %1 bytes, more than 32 times the archive's").arg(bomb)},
        {"one byte past the ratio", archiveClaiming(packed * kRatio + 1),
         QStringLiteral("format: ZIP entries unpack to %1 bytes, more than 32 times the archive's %2 bytes.")
             .arg(packed * kRatio + 1)
             .arg(packed)},
        // At the ratio the archive passes this check and fails only where its data is decoded (a
        // stored entry whose sizes disagree).
        {"exactly the ratio", archiveClaiming(packed * kRatio), QStringLiteral("format: Unable to decode ZIP entry payload.bin")},
        // Small archives may pack well; below the floor the ratio does not apply.
        {"within the floor", [] {
             ZipEntryPlan entry = ZipEntryPlan::file("zeros.bin", "0");
             entry.declaredSize = SafeZipExtractor::expansionFloorBytes;
             ZipPlan plan;
             plan.entries = {entry};
             return test::buildZip(plan);
         }(),
         QStringLiteral("format: Unable to decode ZIP entry zeros.bin")},
    };
    test::writeFile(zip, {});
    const QStringList before = listing(parent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(extract(c.archive).startsWith(c.error)) << extract(c.archive).toStdString();
        test::writeFile(zip, {});
        EXPECT_EQ(listing(parent), before);
    }
}

TEST_F(SafeZipExtractorTest, AnArchiveLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
    ZipPlan plan;
    plan.entries = {ZipEntryPlan::file("a.bin", QByteArray(1500, 'a')), ZipEntryPlan::file("b.bin", QByteArray(500, 'b'))};
    test::writeFile(zip, test::buildZip(plan));
    QStringList asked;
    const auto freeSpace = [&asked](int64_t bytes) {
        return [&asked, bytes](const QString& path) -> std::optional<int64_t> {
            asked << path;
            return bytes;
        };
    };
    const QStringList before = listing(parent);
    try {
        SafeZipExtractor(freeSpace(1999)).extractNow(zip, destination, QStringLiteral("linux"));
        ADD_FAILURE() << "extracted past the free space";
    } catch (const InsufficientDiskSpaceException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The update needs 2000 bytes of disk space; 1999 bytes are free."));
        EXPECT_EQ(e.path(), destination);
        EXPECT_TRUE(e.diskFull());
    }
    EXPECT_EQ(asked, QStringList{destination});
    EXPECT_EQ(listing(parent), before);

    // Exactly enough room unpacks it.
    EXPECT_NO_THROW(SafeZipExtractor(freeSpace(2000)).extractNow(zip, destination, QStringLiteral("linux")));
    EXPECT_EQ(contentOf(destination + QStringLiteral("/b.bin")), QByteArray(500, 'b'));
}

TEST(SafeZipExtractorFreeSpaceTest, TheFreeSpaceIsThatOfTheNearestExistingFolder) {
    QTemporaryDir dir;
    const std::optional<int64_t> here = SafeZipExtractor::freeBytesAt(dir.path());
    ASSERT_TRUE(here.has_value());
    EXPECT_GT(*here, 0);
    // A destination not made yet is measured on the file system that will hold it.
    const std::optional<int64_t> below = SafeZipExtractor::freeBytesAt(dir.path() + QStringLiteral("/not/yet/made"));
    ASSERT_TRUE(below.has_value());
    EXPECT_NEAR(double(*below), double(*here), 64.0 * 1024 * 1024);
}

TEST_F(SafeZipExtractorTest, ADecoderThatProducesFewerBytesThanDeclaredFails) {
    ZipEntryPlan shortEntry = ZipEntryPlan::file("short.bin", QByteArray(100, 's'));
    shortEntry.deflate = true;
    shortEntry.declaredSize = 200;
    ZipPlan plan;
    plan.entries = {shortEntry};
    EXPECT_EQ(extract(test::buildZip(plan)), QStringLiteral("format: ZIP entry decoded size differs from metadata: short.bin"));
    EXPECT_FALSE(QFileInfo::exists(destination));
}

}  // namespace safe_zip_extractor_test
}  // namespace tamvo::update
