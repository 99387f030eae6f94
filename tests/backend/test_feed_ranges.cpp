// The update feed serves byte ranges as its "Accept-Ranges: bytes" promises: a resumed artifact
// download gets the rest of the file, not the whole of it again.
#include "backend_fixture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace tamvo::backend::test {
namespace {

QByteArray fileBytes() {
    QByteArray bytes(1000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
    return bytes;
}

class FeedRangeTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override {
        config.feedDir = _dir->filePath(QStringLiteral("feed"));
        QDir().mkpath(config.feedDir);
        QFile file(config.feedDir + QStringLiteral("/tamvo-linux-1.5.0.zip"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fileBytes());
    }

    struct Answer {
        int status = 0;
        QByteArray contentRange;
        QByteArray acceptRanges;
        QByteArray body;
    };

    Answer get(const QByteArray& range) {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/feed/tamvo-linux-1.5.0.zip").arg(_port)));
        if (!range.isEmpty()) request.setRawHeader("Range", range);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return reply->isFinished(); }, 100000));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Content-Range"),
                reply->rawHeader("Accept-Ranges"), reply->readAll()};
    }
};

TEST_F(FeedRangeTest, OneRangeIsServedAsAskedAndAnyOtherHeaderGetsTheWholeFile) {
    const QByteArray whole = fileBytes();
    const struct {
        const char* range;
        int status;
        const char* contentRange;
        QByteArray body;
    } cases[] = {
        {"", 200, "", whole},
        {"bytes=100-", 206, "bytes 100-999/1000", whole.mid(100)},
        {"bytes=0-99", 206, "bytes 0-99/1000", whole.left(100)},
        {"bytes=990-999", 206, "bytes 990-999/1000", whole.right(10)},
        {"bytes=900-5000", 206, "bytes 900-999/1000", whole.mid(900)},
        {"bytes=-10", 206, "bytes 990-999/1000", whole.right(10)},
        {"bytes=-5000", 206, "bytes 0-999/1000", whole},
        {"bytes=1000-", 416, "bytes */1000", {}},
        {"bytes=5-4", 416, "bytes */1000", {}},
        {"bytes=-0", 416, "bytes */1000", {}},
        // Several ranges, or another unit: the whole file, as the HTTP rules allow.
        {"bytes=0-1,5-6", 200, "", whole},
        {"items=0-1", 200, "", whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const Answer answer = get(c.range);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.contentRange, QByteArray(c.contentRange));
        if (c.status != 416) {
            EXPECT_EQ(answer.body, c.body);
            EXPECT_EQ(answer.acceptRanges, QByteArray("bytes"));
        }
    }
}

}  // namespace
}  // namespace tamvo::backend::test
