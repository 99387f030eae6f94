// Hashes a 256 MB buffer with the update engine's Sha256 (in memory and from a file) and runs
// /usr/bin/sha256sum on the same bytes in a file, in the same run. Prints throughputs and ratios;
// the target is ours / sha256sum >= 0.9.
#include "core/sha256.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr qint64 kSize = 256LL * 1024 * 1024;
constexpr int kRounds = 3;

// Best of a few rounds, in seconds.
double bestOf(const std::function<void()>& work) {
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

double mbPerSecond(double seconds) { return double(kSize) / (1024.0 * 1024.0) / seconds; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QByteArray buffer(kSize, Qt::Uninitialized);
    std::mt19937_64 random(42);
    auto* words = reinterpret_cast<uint64_t*>(buffer.data());
    std::generate(words, words + kSize / 8, random);

    QString ours;
    const double memory = bestOf([&] { ours = QString::fromLatin1(tamvo::update::Sha256::digest(buffer).toHex()); });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("artifact.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(buffer) != kSize) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    QString fromFile;
    const double file = bestOf([&] { fromFile = tamvo::update::Sha256::hexDigestOfFile(path); });

    QString reference;
    const double tool = bestOf([&] {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/sha256sum"), {path});
        process.waitForFinished(-1);
        reference = QString::fromLatin1(process.readAllStandardOutput().left(64));
    });

    std::printf("buffer: 256 MB, best of %d rounds\n", kRounds);
    std::printf("Sha256 (memory)    %8.1f MB/s\n", mbPerSecond(memory));
    std::printf("Sha256 (file)      %8.1f MB/s\n", mbPerSecond(file));
    std::printf("sha256sum (file)   %8.1f MB/s\n", mbPerSecond(tool));
    std::printf("ratio memory/sha256sum %.2f, file/sha256sum %.2f (target >= 0.90)\n", tool / memory, tool / file);
    const bool same = ours == reference && fromFile == reference;
    std::printf("digests %s: %s\n", same ? "agree" : "DIFFER", qPrintable(reference));
    return same ? 0 : 1;
}
