#include "core/release_descriptor.h"
#include "core/release_index.h"
#include "core/release_signature.h"
#include "feed_fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace sign_tool_test {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun tool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(TAMVO_SIGN_RELEASE_PATH), args);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class SignTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keyPath = dir.filePath("release-key.pem");
        const ToolRun made = tool({"keygen", "--out", keyPath});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        publicKey = QString::fromLatin1(made.out.trimmed());
    }

    QTemporaryDir dir;
    QString keyPath;
    QString publicKey;
};

TEST_F(SignTool, KeygenWritesAPrivateFileAndPrintsOnlyThePublicKey) {
    QFile key(keyPath);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray pem = key.readAll();
    EXPECT_TRUE(pem.startsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(QFileInfo(keyPath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                  QFile::WriteOther),
              QFile::Permissions());
    EXPECT_NO_THROW(normalizeReleasePublicKeys({{"k", publicKey}}));
    EXPECT_FALSE(publicKey.contains("PRIVATE"));
    // Never replaces an existing key.
    const ToolRun again = tool({"keygen", "--out", keyPath});
    EXPECT_NE(again.exitCode, 0);
    QFile same(keyPath);
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), pem);
}

// Keys and signatures come from the release tools module beside the executable; a copy of the
// tool where there is none says so and creates nothing.
TEST_F(SignTool, WithoutTheReleaseToolsBesideItTheToolSaysSoAndWritesNoKey) {
    const QString lonely = dir.filePath("tamvo-sign-release");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAMVO_SIGN_RELEASE_PATH), lonely));
    ASSERT_FALSE(QFileInfo::exists(dir.filePath("libtamvo_release_tools.so")));
    QProcess process;
    process.start(lonely, {"keygen", "--out", dir.filePath("other-key.pem")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.contains("could not be loaded") && err.contains("libtamvo_release_tools.so")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("other-key.pem")));
}

TEST_F(SignTool, SignedDocumentsVerifyWithThePrintedKey) {
    const ReleasePublicKeys keys = normalizeReleasePublicKeys({{"feed-2026", publicKey}});
    const QString indexIn = dir.filePath("index.json");
    const QString indexOut = dir.filePath("app-archive.json");
    write(indexIn, test::publishedIndexText());
    const ToolRun signedIndex = tool({"sign", "--key", keyPath, "--key-id", "feed-2026", "-o", indexOut, indexIn});
    ASSERT_EQ(signedIndex.exitCode, 0) << signedIndex.err.toStdString();
    QFile indexFile(indexOut);
    ASSERT_TRUE(indexFile.open(QIODevice::ReadOnly));
    const ReleaseIndex index = ReleaseIndex::fromJson(json::parse(indexFile.readAll()));
    EXPECT_TRUE(Ed25519ReleaseIndexSignatureVerifier(keys).verifyNow(index));

    const QString descriptorIn = dir.filePath("descriptor.json");
    write(descriptorIn, test::publishedDescriptorText());
    const ToolRun signedDescriptor = tool({"sign", "--key", keyPath, "--key-id", "feed-2026", descriptorIn});
    ASSERT_EQ(signedDescriptor.exitCode, 0) << signedDescriptor.err.toStdString();
    const ReleaseDescriptor descriptor = ReleaseDescriptor::fromJson(json::parse(signedDescriptor.out));
    EXPECT_TRUE(Ed25519ReleaseSignatureVerifier(keys).verifyNow(descriptor));
    EXPECT_FALSE(signedDescriptor.out.contains("PRIVATE"));
}

TEST_F(SignTool, AnIndexSignedWithAnExpiryCarriesItUnderTheSignature) {
    const ReleasePublicKeys keys = normalizeReleasePublicKeys({{"feed-2026", publicKey}});
    const QString indexIn = dir.filePath("index.json");
    write(indexIn, test::publishedIndexText());
    const ToolRun signedIndex =
        tool({"sign", "--key", keyPath, "--key-id", "feed-2026", "--kind", "index", "--expires-in-days", "7", indexIn});
    ASSERT_EQ(signedIndex.exitCode, 0) << signedIndex.err.toStdString();
    const ReleaseIndex index = ReleaseIndex::fromJson(json::parse(signedIndex.out));
    EXPECT_TRUE(Ed25519ReleaseIndexSignatureVerifier(keys).verifyNow(index));
    ASSERT_TRUE(index.expiresAt());
    const UtcInstant now = toUtcInstant(QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(index.hasExpired(now + std::chrono::days(6)));
    EXPECT_TRUE(index.hasExpired(now + std::chrono::days(8)));

    for (const char* days : {"0", "-1", "a week"}) {
        const ToolRun refused = tool({"sign", "--key", keyPath, "--key-id", "k", "--expires-in-days", days, indexIn});
        EXPECT_NE(refused.exitCode, 0) << days;
        EXPECT_TRUE(refused.out.isEmpty()) << days;
    }
    const QString descriptorIn = dir.filePath("descriptor.json");
    write(descriptorIn, test::publishedDescriptorText());
    const ToolRun descriptor = tool({"sign", "--key", keyPath, "--key-id", "k", "--expires-in-days", "7", descriptorIn});
    EXPECT_NE(descriptor.exitCode, 0);
    EXPECT_TRUE(descriptor.err.contains("are for a release index.")) << descriptor.err.toStdString();
}

TEST_F(SignTool, AnIndexExpiresInThirtyDaysAndCarriesItsSigningTimeUnlessToldOtherwise) {
    const ReleasePublicKeys keys = normalizeReleasePublicKeys({{"feed-2026", publicKey}});
    const QString indexIn = dir.filePath("index.json");
    write(indexIn, test::publishedIndexText());
    const UtcInstant before = toUtcInstant(QDateTime::currentDateTimeUtc()) - std::chrono::seconds(1);
    const ToolRun byDefault = tool({"sign", "--key", keyPath, "--key-id", "feed-2026", "--kind", "index", indexIn});
    ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err.toStdString();
    const UtcInstant after = toUtcInstant(QDateTime::currentDateTimeUtc()) + std::chrono::seconds(1);
    const ReleaseIndex index = ReleaseIndex::fromJson(json::parse(byDefault.out));
    EXPECT_TRUE(Ed25519ReleaseIndexSignatureVerifier(keys).verifyNow(index));
    ASSERT_TRUE(index.expiresAt());
    EXPECT_GE(*index.expiresAt(), before + std::chrono::days(30));
    EXPECT_LE(*index.expiresAt(), after + std::chrono::days(30));
    ASSERT_TRUE(index.generatedAt());
    EXPECT_GE(*index.generatedAt(), before);
    EXPECT_LE(*index.generatedAt(), after);

    // The time of signing is signed too: a later edit breaks the signature.
    Json edited = json::parse(byDefault.out);
    edited["generatedAt"] = "2999-01-01T00:00:00Z";
    EXPECT_FALSE(Ed25519ReleaseIndexSignatureVerifier(keys).verifyNow(ReleaseIndex::fromJson(edited)));

    const ToolRun withoutExpiry =
        tool({"sign", "--key", keyPath, "--key-id", "feed-2026", "--kind", "index", "--no-expiry", indexIn});
    ASSERT_EQ(withoutExpiry.exitCode, 0) << withoutExpiry.err.toStdString();
    const ReleaseIndex unexpiring = ReleaseIndex::fromJson(json::parse(withoutExpiry.out));
    EXPECT_FALSE(unexpiring.expiresAt());
    EXPECT_TRUE(unexpiring.generatedAt());

    const ToolRun both = tool({"sign", "--key", keyPath, "--key-id", "k", "--kind", "index", "--no-expiry",
                               "--expires-in-days", "3", indexIn});
    EXPECT_NE(both.exitCode, 0);
    EXPECT_TRUE(both.out.isEmpty());
}

// The published index with `fields` added (null removes one), written to a file.
QString indexWith(const QTemporaryDir& dir, const Json& fields) {
    Json index = json::parse(test::publishedIndexText());
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.value().is_null()) {
            index.erase(it.key());
        } else {
            index[it.key()] = it.value();
        }
    }
    const QString path = dir.filePath("dated-index.json");
    write(path, QByteArray::fromStdString(index.dump()));
    return path;
}

std::string isoIn(std::chrono::hours offset) {
    return formatIsoUtc(toUtcInstant(QDateTime::currentDateTimeUtc()) + offset).toStdString();
}

// A date in the future would make every index signed before it look older to the clients that
// accepted this one: they would refuse every genuine index until then.
TEST_F(SignTool, AnIndexDatedInTheFutureOrExpiringBeforeItWasSignedIsRefused) {
    const struct {
        const char* name;
        Json fields;
        const char* error;
    } cases[] = {
        {"generated tomorrow", {{"generatedAt", isoIn(std::chrono::hours(24))}}, "is in the future"},
        {"generated in 2030 with an expiry before it", {{"generatedAt", "2030-01-01T00:00:00Z"}, {"expiresAt", "2029-01-01T00:00:00Z"}},
         "generatedAt 2030-01-01T00:00:00.000Z is in the future"},
        {"expiring before it was generated", {{"generatedAt", isoIn(std::chrono::hours(-48))}, {"expiresAt", isoIn(std::chrono::hours(-72))}},
         "is not after generatedAt"},
        {"expiring as it was generated", {{"generatedAt", "2026-03-01T00:00:00Z"}, {"expiresAt", "2026-03-01T00:00:00Z"}},
         "expiresAt 2026-03-01T00:00:00.000Z is not after generatedAt 2026-03-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = tool({"sign", "--key", keyPath, "--key-id", "k", "--kind", "index", indexWith(dir, c.fields)});
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
    }
    // A date already past is what an index is signed with.
    const ToolRun past = tool({"sign", "--key", keyPath, "--key-id", "k", "--kind", "index",
                               indexWith(dir, {{"generatedAt", isoIn(std::chrono::hours(-1))}})});
    EXPECT_EQ(past.exitCode, 0) << past.err.toStdString();
}

TEST_F(SignTool, AnExpiryTheIndexNamesIsKeptAsWritten) {
    const QString in = indexWith(dir, {{"generatedAt", "2026-03-01T00:00:00Z"}, {"expiresAt", "2027-06-30T12:00:00Z"}});
    const ToolRun run = tool({"sign", "--key", keyPath, "--key-id", "feed-2026", "--kind", "index", in});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const ReleaseIndex index = ReleaseIndex::fromJson(json::parse(run.out));
    ASSERT_TRUE(index.expiresAt());
    EXPECT_EQ(formatIsoUtc(*index.expiresAt()), QStringLiteral("2027-06-30T12:00:00.000Z"));
    EXPECT_TRUE(Ed25519ReleaseIndexSignatureVerifier(normalizeReleasePublicKeys({{"feed-2026", publicKey}})).verifyNow(index));
    // An option that would replace or drop it is refused rather than silently applied.
    for (const QStringList& option : {QStringList{"--expires-in-days", "3"}, QStringList{"--no-expiry"}}) {
        const ToolRun refused = tool(QStringList{"sign", "--key", keyPath, "--key-id", "k", "--kind", "index"} + option + QStringList{in});
        EXPECT_NE(refused.exitCode, 0) << option.join(' ').toStdString();
        EXPECT_TRUE(refused.err.contains("names its own expiresAt")) << refused.err.toStdString();
    }
}

TEST_F(SignTool, RefusesInvalidDocumentsWithTheRuleMessage) {
    const QString in = dir.filePath("bad.json");
    write(in, R"({"schemaVersion": 2})");
    const ToolRun run = tool({"sign", "--key", keyPath, "--key-id", "k", "--kind", "index", in});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("Release index must include schemaVersion 3.")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

}  // namespace
}  // namespace tamvo::update
