#include "transport/update_transport.h"

#include "await_task.h"
#include "clock/virtual_clock.h"
#include "core/update_errors.h"
#include "update_http_stub.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace tamvo::update {
namespace update_transport_test {

using test::StubAnswer;
using test::UpdateHttpStub;

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

class HttpTransportTest : public ::testing::Test {
protected:
    HttpTransportTest() : clock(), scoped(clock) {
        transport = std::make_unique<HttpUpdateTransport>(
            nullptr, UpdateRetryPolicy{},
            [this](Millis wait) -> QCoro::Task<void> {
                waits.push_back(wait);
                co_return;
            });
        destination = dir.filePath(QStringLiteral("feed/app-archive.json"));
    }

    // Runs one download; answers the error text, or "" on success.
    QString download(qint64 maximumBytes, const QString& path = QStringLiteral("/artifact")) {
        try {
            tamvo::update::test::await(transport->downloadBounded(
                QUrl(stub.url(path)), destination, maximumBytes,
                [this](qint64 received, std::optional<qint64> total) { progress.push_back({received, total}); }));
            return {};
        } catch (const UpdateError& e) {
            return e.message();
        }
    }

    bool exists(const QString& path) const { return QFileInfo::exists(path); }
    QString partial() const { return destination + QStringLiteral(".part"); }

    VirtualClock clock;
    ScopedClock scoped;
    QTemporaryDir dir;
    UpdateHttpStub stub;
    std::unique_ptr<HttpUpdateTransport> transport;
    QString destination;
    std::vector<Millis> waits;
    std::vector<std::pair<qint64, std::optional<qint64>>> progress;
};

TEST_F(HttpTransportTest, TheLimitIsInclusiveAndABodyOneByteLongerLeavesNothingBehind) {
    const QString uri = stub.url(QStringLiteral("/artifact"));
    struct Case {
        StubAnswer::Mode mode;
        qsizetype size;
        qint64 limit;
        QString error;
    };
    const std::vector<Case> cases = {
        {StubAnswer::Mode::Whole, 1000, 1000, {}},
        {StubAnswer::Mode::Chunked, 1000, 1000, {}},
        {StubAnswer::Mode::Whole, 0, 0, {}},
        // Declared too long: refused before any byte of the body is written.
        {StubAnswer::Mode::Whole, 1001, 1000,
         QStringLiteral("Update download from %1 exceeds the 1000-byte limit (1001 bytes).").arg(uri)},
        // No declared length: the running count stops it.
        {StubAnswer::Mode::Chunked, 1001, 1000,
         QStringLiteral("Update download from %1 exceeds the 1000-byte limit (1001 bytes).").arg(uri)},
        {StubAnswer::Mode::Chunked, 1, 0,
         QStringLiteral("Update download from %1 exceeds the 0-byte limit (1 bytes).").arg(uri)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        StubAnswer answer = StubAnswer::ok(QByteArray(c.size, 'a'));
        answer.mode = c.mode;
        stub.script({answer});
        EXPECT_EQ(download(c.limit), c.error);
        if (c.error.isEmpty()) {
            EXPECT_EQ(readAll(destination), QByteArray(c.size, 'a'));
        } else {
            EXPECT_FALSE(exists(destination));
        }
        EXPECT_FALSE(exists(partial()));
    }
}

TEST_F(HttpTransportTest, ABodyThatGrowsPastItsLimitIsCutOffWhileItIsStillSending) {
    StubAnswer endless = StubAnswer::ok({});
    endless.mode = StubAnswer::Mode::Endless;
    stub.script({endless});
    const qint64 limit = 300 * 1024;
    const QString error = download(limit);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Update download from %1 exceeds the %2-byte limit (")
                                     .arg(stub.url(QStringLiteral("/artifact")))
                                     .arg(limit)))
        << error.toStdString();
    // The connection is dropped, so the server stops long before its own cap.
    EXPECT_TRUE(QTest::qWaitFor([this] { return stub.endlessClientGone; }, 10000));
    EXPECT_LT(stub.endlessBytesSent, 64LL * 1024 * 1024);
    EXPECT_FALSE(exists(partial()));
    EXPECT_FALSE(exists(destination));
    for (const auto& [received, total] : progress) EXPECT_LE(received, limit);
}

TEST_F(HttpTransportTest, BytesPastTheDeclaredLengthNeverReachTheFile) {
    StubAnswer longer = StubAnswer::ok(QByteArray(1000, 'a') + QByteArray(1000, 'b'));
    longer.declaredLength = 1000;
    stub.script({longer});
    EXPECT_EQ(download(1500), QString());
    EXPECT_EQ(readAll(destination), QByteArray(1000, 'a'));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(qint64(1000), std::optional<qint64>(1000)));
}

TEST_F(HttpTransportTest, RetryableStatusesRetryWithGrowingWaitsAndOthersFailAtOnce) {
    const QString uri = stub.url(QStringLiteral("/artifact"));
    stub.script({StubAnswer::failing(503)});
    EXPECT_EQ(download(100), QStringLiteral("Failed to download %1: HTTP 503").arg(uri));
    EXPECT_EQ(stub.requests.size(), 3);
    EXPECT_EQ(waits, (std::vector<Millis>{Millis(500), Millis(1000)}));

    stub.requests.clear();
    waits.clear();
    stub.script({StubAnswer::failing(404)});
    EXPECT_EQ(download(100), QStringLiteral("Failed to download %1: HTTP 404").arg(uri));
    EXPECT_EQ(stub.requests.size(), 1);
    EXPECT_TRUE(waits.empty());

    stub.requests.clear();
    stub.script({StubAnswer::failing(429), StubAnswer::ok("done")});
    EXPECT_EQ(download(100), QString());
    EXPECT_EQ(readAll(destination), QByteArray("done"));
}

TEST_F(HttpTransportTest, SocketErrorsResumeWhereTheBodyWasCut) {
    // Connections that close half way through the body; each retry asks for the rest.
    const QByteArray body = "complete body";
    const auto rest = [&body](qsizetype from) {
        StubAnswer a = StubAnswer::ok(body.mid(from));
        a.status = 206;
        a.headers = {{"Content-Range", "bytes " + QByteArray::number(from) + "-12/13"}};
        return a;
    };
    StubAnswer cutAgain = rest(5);
    cutAgain.mode = StubAnswer::Mode::Cut;
    cutAgain.stallAfter = 3;
    stub.script({StubAnswer::cut(body, 5), cutAgain, rest(8)});
    EXPECT_EQ(download(100), QString());
    EXPECT_EQ(readAll(destination), body);
    EXPECT_FALSE(exists(partial()));
    // Three attempts; the network layer may send a request once more on a closed connection.
    ASSERT_GE(stub.requests.size(), 3);
    EXPECT_FALSE(stub.requests.front().hasHeader("range"));
    EXPECT_TRUE(std::any_of(stub.requests.begin(), stub.requests.end(),
                            [](const test::StubRequest& r) { return r.header("range") == "bytes=5-"; }));
    EXPECT_EQ(stub.requests.back().header("range"), QByteArray("bytes=8-"));
    EXPECT_EQ(waits, (std::vector<Millis>{Millis(500), Millis(1000)}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (std::pair<qint64, std::optional<qint64>>{13, 13}));

    // A server that cannot serve the rest (416) gets asked for the whole body again.
    stub.requests.clear();
    waits.clear();
    StubAnswer unsatisfiable = StubAnswer::failing(416);
    stub.script({StubAnswer::cut(body, 5), unsatisfiable, StubAnswer::ok(body)});
    EXPECT_EQ(download(100), QString());
    EXPECT_EQ(readAll(destination), body);
    ASSERT_GE(stub.requests.size(), 3);
    EXPECT_TRUE(std::any_of(stub.requests.begin(), stub.requests.end(),
                            [](const test::StubRequest& r) { return r.header("range") == "bytes=5-"; }));
    EXPECT_FALSE(stub.requests.back().hasHeader("range")) << "after the 416, the whole body";

    // Cut off on every attempt: the call fails and leaves no partial file.
    waits.clear();
    stub.script({StubAnswer::cut(body, 5), cutAgain, StubAnswer::drop()});
    EXPECT_TRUE(download(100).startsWith(QStringLiteral("Failed to download ")));
    EXPECT_EQ(waits.size(), 2u) << "three attempts";
    EXPECT_FALSE(exists(partial()));
    EXPECT_EQ(readAll(destination), body) << "the earlier whole body stays";

    // A connection refused before any answer is a client failure too, retried the same way.
    stub.requests.clear();
    waits.clear();
    stub.script({StubAnswer::drop()});
    EXPECT_TRUE(download(100).startsWith(QStringLiteral("Failed to download ")));
    EXPECT_EQ(waits.size(), 2u);
}

TEST_F(HttpTransportTest, AStalledTransferTimesOutAndIsRetried) {
    StubAnswer stall = StubAnswer::ok(QByteArray(100, 's'));
    stall.mode = StubAnswer::Mode::Stall;
    stall.stallAfter = 10;
    stub.script({stall, StubAnswer::ok("second try")});
    // Moves the virtual clock while the stub holds its answer back, as a silent server would.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [this] {
        if (stub.stalled) clock.advance(std::chrono::seconds(5));
    });
    ticker.start(5);
    EXPECT_EQ(download(1000), QString());
    EXPECT_EQ(readAll(destination), QByteArray("second try"));
    EXPECT_EQ(stub.requests.size(), 2);
    EXPECT_EQ(waits, (std::vector<Millis>{Millis(500)}));
}

TEST_F(HttpTransportTest, AnIdleTimeOutOnEveryAttemptEndsAsATimeOut) {
    StubAnswer stall = StubAnswer::ok(QByteArray(100, 's'));
    stall.mode = StubAnswer::Mode::Stall;
    stub.script({stall});
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [this] {
        if (stub.stalled) clock.advance(std::chrono::seconds(5));
    });
    ticker.start(5);
    try {
        tamvo::update::test::await(
            transport->downloadBounded(QUrl(stub.url(QStringLiteral("/a"))), destination, 1000));
        FAIL() << "no time-out";
    } catch (const UpdateTimeoutException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Update download from %1 received no data for 30000 ms.")
                                   .arg(stub.url(QStringLiteral("/a"))));
    }
    EXPECT_EQ(stub.requests.size(), 3);
    EXPECT_FALSE(exists(partial()));
}

TEST_F(HttpTransportTest, ALeftoverPartialFileResumesWithARangeRequest) {
    const QString uri = stub.url(QStringLiteral("/artifact"));
    struct Case {
        const char* name;
        StubAnswer answer;
        QString error;
        QByteArray result;
        qint64 firstProgress;
    };
    StubAnswer resumed = StubAnswer::ok("56789");
    resumed.status = 206;
    resumed.headers = {{"Content-Range", "bytes 5-9/10"}};
    StubAnswer restarted = StubAnswer::ok("ABCDEFGHIJ");
    StubAnswer wrongStart = resumed;
    wrongStart.headers = {{"Content-Range", "bytes 4-9/10"}};
    StubAnswer missing = resumed;
    missing.headers = {};
    StubAnswer wrongLength = resumed;
    wrongLength.headers = {{"Content-Range", "bytes 5-8/10"}};
    StubAnswer otherSuccess = StubAnswer::ok("56789");
    otherSuccess.status = 203;
    const std::vector<Case> cases = {
        {"206 appends", resumed, {}, "0123456789", 10},
        {"200 starts again", restarted, {}, "ABCDEFGHIJ", 10},
        {"range elsewhere", wrongStart, QStringLiteral("Invalid Content-Range for %1: bytes 4-9/10").arg(uri), {}, -1},
        {"no range", missing, QStringLiteral("Invalid Content-Range for %1: <missing>").arg(uri), {}, -1},
        {"length differs", wrongLength, QStringLiteral("Invalid Content-Range length for %1: bytes 5-8/10").arg(uri),
         {}, -1},
        {"other 2xx", otherSuccess, QStringLiteral("Failed to resume %1: HTTP 203").arg(uri), {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.requests.clear();
        progress.clear();
        QDir().mkpath(QFileInfo(destination).path());
        QFile::remove(destination);
        test::writeFile(partial(), "01234");
        stub.script({c.answer});
        EXPECT_EQ(download(10), c.error);
        ASSERT_EQ(stub.requests.size(), 1);  // never retried
        EXPECT_EQ(stub.requests[0].header("range"), QByteArray("bytes=5-"));
        EXPECT_EQ(stub.requests[0].header("accept-encoding"), QByteArray("identity"));
        EXPECT_FALSE(exists(partial()));
        if (c.error.isEmpty()) {
            EXPECT_EQ(readAll(destination), c.result);
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back().first, c.firstProgress);
            EXPECT_EQ(progress.back().second, std::optional<qint64>(10));
        }
    }
}

TEST_F(HttpTransportTest, APartialFileLongerThanTheLimitFailsBeforeAnyRequest) {
    QDir().mkpath(QFileInfo(destination).path());
    test::writeFile(partial(), QByteArray(20, 'p'));
    test::writeFile(destination, "older");
    EXPECT_EQ(download(10), QStringLiteral("Update download from %1 exceeds the 10-byte limit (20 bytes).")
                                .arg(stub.url(QStringLiteral("/artifact"))));
    EXPECT_TRUE(stub.requests.isEmpty());
    EXPECT_FALSE(exists(partial()));
    EXPECT_FALSE(exists(destination));
}

TEST_F(HttpTransportTest, AFailureOtherThanTheLimitKeepsAnExistingDestination) {
    QDir().mkpath(QFileInfo(destination).path());
    test::writeFile(destination, "older");
    stub.script({StubAnswer::failing(404)});
    EXPECT_FALSE(download(100).isEmpty());
    EXPECT_EQ(readAll(destination), QByteArray("older"));
}

TEST(UpdateRetryPolicyTest, DelaysDoubleUpToTheCap) {
    const UpdateRetryPolicy policy;
    EXPECT_EQ(policy.delayForAttempt(1), Millis(500));
    EXPECT_EQ(policy.delayForAttempt(2), Millis(1000));
    EXPECT_EQ(policy.delayForAttempt(4), Millis(4000));
    EXPECT_EQ(policy.delayForAttempt(5), Millis(5000));
    EXPECT_EQ(policy.delayForAttempt(30), Millis(5000));
    for (int status : {408, 429, 500, 502, 503, 504}) EXPECT_TRUE(policy.shouldRetryStatusCode(status));
    for (int status : {400, 401, 404, 501}) EXPECT_FALSE(policy.shouldRetryStatusCode(status));
}

class FileTransportTest : public ::testing::Test {
protected:
    QString run(const QUrl& uri, qint64 limit) {
        try {
            tamvo::update::test::await(transport.downloadBounded(uri, destination, limit));
            return {};
        } catch (const FileSystemException& e) {
            return e.message() + QStringLiteral(" @ ") + e.path();
        } catch (const UpdateError& e) {
            return e.message();
        }
    }
    QTemporaryDir dir;
    CompositeUpdateTransport transport;
    QString destination = dir.filePath(QStringLiteral("out/artifact.zip"));
};

TEST_F(FileTransportTest, CopiesBoundedAndRefusesWhatItCannotServe) {
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    test::writeFile(source, QByteArray(3 * 1024 * 1024 + 7, 'f'));
    const QUrl uri = QUrl::fromLocalFile(source);

    EXPECT_EQ(run(uri, 3 * 1024 * 1024 + 7), QString());
    EXPECT_EQ(QFileInfo(destination).size(), 3 * 1024 * 1024 + 7);
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral(".part")));

    EXPECT_EQ(run(uri, 100), QStringLiteral("Update download from %1 exceeds the 100-byte limit (%2 bytes).")
                                 .arg(uri.toString(QUrl::FullyEncoded))
                                 .arg(3 * 1024 * 1024 + 7));
    EXPECT_FALSE(QFileInfo::exists(destination));

    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    EXPECT_EQ(run(QUrl::fromLocalFile(missing), 100), QStringLiteral("Update file not found @ ") + missing);

    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString ftpDestination = dir.filePath(QStringLiteral("ftp/artifact.zip"));
    try {
        tamvo::update::test::await(
            transport.downloadBounded(QUrl(QStringLiteral("ftp://example.com/a.zip")), ftpDestination, 100));
        FAIL();
    } catch (const UnsupportedOperationError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unsupported update URL scheme: ftp"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);

    FileUpdateTransport file;
    try {
        tamvo::update::test::await(file.downloadBounded(uri, destination, -1));
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("maximumBytes"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("-1")));
    }
}

}  // namespace update_transport_test
}  // namespace tamvo::update
