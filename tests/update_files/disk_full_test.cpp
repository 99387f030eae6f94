// A write that finds the disk full says so (not "Unknown error"), and the surfaces say it in words.
#include "transport/update_transport.h"

#include "await_task.h"
#include "clock/virtual_clock.h"
#include "core/update_errors.h"
#include "update_http_stub.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tamvo::update {
namespace disk_full_test {

// /dev/full answers every write with ENOSPC, as a file system with no room left does.
TEST(WriteFailureTest, AWriteToAFullDiskIsToldApart) {
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray chunk(4096, 'x');
    ASSERT_NE(full.write(chunk), chunk.size());
    const FileSystemException error = writeFailure(QStringLiteral("/dev/full"), full.errorString());
    EXPECT_TRUE(error.diskFull());
    EXPECT_EQ(error.osError(), ENOSPC);
    EXPECT_EQ(error.message(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(error.path(), QStringLiteral("/dev/full"));
}

TEST(WriteFailureTest, OtherFailuresKeepTheirReason) {
    QTemporaryDir dir;
    errno = EBADF;
    const FileSystemException error = writeFailure(dir.filePath(QStringLiteral("file")), QStringLiteral("Bad file descriptor"));
    EXPECT_FALSE(error.diskFull());
    EXPECT_EQ(error.osError(), EBADF);
    EXPECT_EQ(error.message(), QStringLiteral("Bad file descriptor"));
}

// The artifact's partial file lies on a disk with no room left: the download fails with a full
// disk, not an unknown error, and leaves nothing behind.
TEST(WriteFailureTest, ADownloadOntoAFullDiskFailsAsSuch) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    test::UpdateHttpStub stub;
    stub.script({test::StubAnswer::ok(QByteArray(200000, 'a'))});
    HttpUpdateTransport transport(nullptr, UpdateRetryPolicy{}, [](Millis) -> QCoro::Task<void> { co_return; });
    const QString destination = dir.filePath(QStringLiteral("artifact.zip"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), destination + QStringLiteral(".part")));
    try {
        test::await(transport.downloadBounded(QUrl(stub.url(QStringLiteral("/artifact"))), destination, 200000));
        ADD_FAILURE() << "the download passed on a full disk";
    } catch (const FileSystemException& e) {
        EXPECT_TRUE(e.diskFull()) << errorText(std::current_exception()).toStdString();
        EXPECT_EQ(e.message(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_FALSE(QFileInfo(destination + QStringLiteral(".part")).isSymLink());
}

}  // namespace disk_full_test
}  // namespace tamvo::update
