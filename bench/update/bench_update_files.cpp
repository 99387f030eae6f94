// The update engine's file work against the standard tools, in the same run:
// - the artifact check (length, then the streamed SHA-256) of a 500 MB file against /usr/bin/sha256sum;
// - extraction of a 200 MB ZIP (preflight, checks, decoding into exclusive files, merge) against
//   /usr/bin/unzip. The target is ours / unzip <= 1.5.
// Prints times and ratios; exits non-zero when a result differs from the reference.
#include "archive/safe_zip_extractor.h"
#include "core/sha256.h"
#include "transport/artifact_verifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr qint64 kArtifactBytes = 500LL * 1000 * 1000;
constexpr int kArchiveFiles = 400;
constexpr qint64 kArchiveFileBytes = 500LL * 1000;  // 400 x 500 kB = 200 MB
constexpr int kRounds = 3;

double bestOf(const std::function<void()>& before, const std::function<void()>& work) {
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        if (before) before();
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) return false;
    if (output) *output = process.readAllStandardOutput();
    return true;
}

// Text-like content that compresses about as well as program files do.
QByteArray fileContent(std::mt19937_64& random, qint64 size) {
    static const char* words[] = {"update ", "stage ", "archive ", "digest ", "tamvo ", "\n", "0x7f3a ", "libQt6 "};
    QByteArray out;
    out.reserve(size);
    while (out.size() < size) {
        const uint64_t r = random();
        out += words[r % 8];
        if ((r >> 8) % 4 == 0) out += char('a' + (r >> 16) % 26);
    }
    out.truncate(size);
    return out;
}

bool writeArchive(const QString& path, qint64* totalBytes) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    std::mt19937_64 random(7);
    *totalBytes = 0;
    for (int i = 0; i < kArchiveFiles; ++i) {
        const QByteArray content = fileContent(random, kArchiveFileBytes);
        void* copy = std::malloc(size_t(content.size()));
        std::memcpy(copy, content.constData(), size_t(content.size()));
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
        const QByteArray name = "App/lib/part" + QByteArray::number(i / 50) + "/file" + QByteArray::number(i) + ".bin";
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) return false;
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0100644u) << 16);
        *totalBytes += content.size();
    }
    return zip_close(archive) == 0;
}

// Sorted relative paths with sizes, to compare two extracted trees.
QStringList tree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out.append(it.filePath().mid(root.size()) + QLatin1Char(' ') + QString::number(it.fileInfo().size()));
    }
    out.sort();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    bool ok = true;

    // Artifact check.
    const QString artifactPath = dir.filePath(QStringLiteral("artifact.bin"));
    {
        QFile file(artifactPath);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        std::mt19937_64 random(42);
        std::vector<uint64_t> block(1 << 17);
        for (qint64 written = 0; written < kArtifactBytes;) {
            std::generate(block.begin(), block.end(), random);
            const qint64 n = std::min<qint64>(kArtifactBytes - written, qint64(block.size() * 8));
            file.write(reinterpret_cast<const char*>(block.data()), n);
            written += n;
        }
    }
    QByteArray toolOutput;
    const double tool = bestOf({}, [&] { runTool(QStringLiteral("/usr/bin/sha256sum"), {artifactPath}, &toolOutput); });
    const QString reference = QString::fromLatin1(toolOutput.left(64));
    tamvo::update::ReleaseArtifact artifact;
    artifact.kind = QStringLiteral("zip");
    artifact.url = tamvo::update::ReleaseUrl::parse(QStringLiteral("https://updates.example.com/artifact.zip"));
    artifact.length = kArtifactBytes;
    artifact.sha256 = reference;
    const tamvo::update::ArtifactVerifier verifier(tamvo::update::ArtifactVerificationPolicy{});
    bool verified = false;
    const double ours = bestOf({}, [&] {
        try {
            QCoro::waitFor(verifier.verifyArtifactFile(artifact, artifactPath));
            verified = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "verification failed: %s\n", e.what());
            verified = false;
        }
    });
    QFile::remove(artifactPath);
    std::printf("artifact: 500 MB, best of %d rounds\n", kRounds);
    std::printf("  verifyArtifactFile  %7.3f s  %8.1f MB/s\n", ours, kArtifactBytes / 1e6 / ours);
    std::printf("  sha256sum           %7.3f s  %8.1f MB/s\n", tool, kArtifactBytes / 1e6 / tool);
    std::printf("  ratio ours/sha256sum %.2f; digest %s\n", ours / tool, verified ? "agrees" : "DIFFERS");
    ok = ok && verified;

    // Extraction.
    const QString archivePath = dir.filePath(QStringLiteral("artifact.zip"));
    qint64 totalBytes = 0;
    if (!writeArchive(archivePath, &totalBytes)) {
        std::fprintf(stderr, "cannot write the archive\n");
        return 1;
    }
    const QString oursDir = dir.filePath(QStringLiteral("ours/mirevo_stage_bench/App"));
    const QString unzipDir = dir.filePath(QStringLiteral("unzip"));
    const bool haveUnzip = QFile::exists(QStringLiteral("/usr/bin/unzip"));
    double unzipTime = 0;
    if (haveUnzip) {
        unzipTime = bestOf([&] { QDir(unzipDir).removeRecursively(); },
                           [&] { ok = runTool(QStringLiteral("/usr/bin/unzip"), {"-q", "-o", archivePath, "-d", unzipDir}) && ok; });
    }
    const tamvo::update::SafeZipExtractor extractor;
    const double extractTime = bestOf([&] { QDir(dir.filePath(QStringLiteral("ours"))).removeRecursively(); }, [&] {
        try {
            extractor.extractNow(archivePath, oursDir, QStringLiteral("linux"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "extraction failed: %s\n", e.what());
            ok = false;
        }
    });
    std::printf("archive: %d files, %.0f MB uncompressed, %.0f MB compressed, best of %d rounds\n", kArchiveFiles,
                totalBytes / 1e6, QFileInfo(archivePath).size() / 1e6, kRounds);
    std::printf("  SafeZipExtractor    %7.3f s  %8.1f MB/s\n", extractTime, totalBytes / 1e6 / extractTime);
    if (haveUnzip) {
        const bool same = tree(oursDir) == tree(unzipDir);
        std::printf("  unzip               %7.3f s  %8.1f MB/s\n", unzipTime, totalBytes / 1e6 / unzipTime);
        std::printf("  ratio ours/unzip %.2f (target <= 1.50); trees %s\n", extractTime / unzipTime,
                    same ? "agree" : "DIFFER");
        ok = ok && same;
    } else {
        std::printf("  unzip not installed; no reference (scripts/setup installs it)\n");
    }
    return ok ? 0 : 1;
}
