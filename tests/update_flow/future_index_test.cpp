// A signed index dated in the future cannot lock clients out: it is refused, never recorded as
// the newest seen, and a record of one kept earlier no longer counts.
#include "client/update_client.h"

#include "await_task.h"
#include "core/update_errors.h"
#include "test_feed.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace future_index_test {

class FutureIndexTest : public ::testing::Test {
protected:
    FutureIndexTest() : feed(feedDir.path()) { release = feed.addRelease({}); }

    // The feed's index offering 1.5.0, signed with "generatedAt" `offset` from now.
    void publishGenerated(std::chrono::minutes offset) {
        publishGeneratedAt(formatIsoUtc(toUtcInstant(QDateTime::currentDateTimeUtc()) + offset));
    }
    void publishGeneratedAt(const QString& generatedAt) {
        Json index = Json::object();
        index["schemaVersion"] = 3;
        index["appName"] = "Tamvo Assistant";
        index["generatedAt"] = generatedAt.toStdString();
        index["items"] = Json::array({release});
        feed.writeSigned(feed.root() + QStringLiteral("/app-archive.json"), index, SignedDocumentKind::ReleaseIndex);
    }

    QString check(std::shared_ptr<ReleaseIndexHistory> history) {
        UpdateClientOptions o = feed.clientOptions(QDir(tempDir.path()).canonicalPath(),
                                                   DesktopVersionInfo::fromParts(QStringLiteral("1.4.0"), QStringLiteral("57")));
        o.indexHistory = std::move(history);
        UpdateClient client(o);
        try {
            return test::await(client.checkForUpdate()) ? QStringLiteral("result") : QStringLiteral("none");
        } catch (...) {
            return errorText(std::current_exception());
        }
    }

    QTemporaryDir feedDir;
    QTemporaryDir tempDir;
    test::TestFeed feed;
    Json release;
};

TEST_F(FutureIndexTest, AnIndexDatedInTheFutureIsRefusedAndNeverRecorded) {
    auto history = std::make_shared<MemoryReleaseIndexHistory>();
    publishGenerated(std::chrono::minutes(-60));
    ASSERT_EQ(check(history), QStringLiteral("result"));
    const AcceptedReleaseIndex genuine = *history->record;

    // Signed for 2030 (with no expiry, or one before it, the tool no longer signs it).
    publishGeneratedAt(QStringLiteral("2030-01-01T00:00:00Z"));
    const QString refused = check(history);
    EXPECT_TRUE(refused.startsWith(QStringLiteral("FormatException: app-archive.json was generated at "
                                                  "2030-01-01T00:00:00.000Z, later than this computer's clock (")))
        << refused.toStdString();
    EXPECT_TRUE(refused.endsWith(QStringLiteral("); an index dated in the future is refused."))) << refused.toStdString();
    EXPECT_EQ(*history->record, genuine) << "the future date was recorded";
    // Refused without any record too.
    EXPECT_TRUE(check(nullptr).endsWith(QStringLiteral("an index dated in the future is refused.")));

    // A publisher's clock a few minutes ahead is within the skew; the next genuine index is taken.
    publishGenerated(std::chrono::minutes(5));
    EXPECT_EQ(check(history), QStringLiteral("result"));
    publishGenerated(kReleaseIndexClockSkew + std::chrono::minutes(2));
    EXPECT_TRUE(check(history).contains(QStringLiteral("an index dated in the future is refused.")));
}

// A record an earlier version kept of an index dated 2030 refused every genuine index since.
TEST_F(FutureIndexTest, ARecordOfAnIndexFromTheFutureNoLongerLocksTheClientOut) {
    const QString path = QDir(tempDir.path()).filePath(QStringLiteral("accepted-index-stable.json"));
    test::writeBytes(path, QByteArray("{\"appArchiveUrl\":\"") + feed.indexUrl().toString(QUrl::FullyEncoded).toUtf8() +
                               "\",\"newestVersion\":\"9.9.9\",\"generatedAt\":\"2030-01-01T00:00:00.000Z\"}\n");
    auto history = std::make_shared<FileReleaseIndexHistory>(path);
    publishGenerated(std::chrono::minutes(-1));
    EXPECT_EQ(check(history), QStringLiteral("result"));
    const std::optional<AcceptedReleaseIndex> record = history->newestAccepted(feed.indexUrl());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->newestVersion, QStringLiteral("1.5.0"));
    ASSERT_TRUE(record->generatedAt);
    EXPECT_LT(*record->generatedAt, toUtcInstant(QDateTime::currentDateTimeUtc()));
}

}  // namespace future_index_test
}  // namespace tamvo::update
