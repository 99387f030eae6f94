#include "client/update_client.h"

#include "await_task.h"
#include "core/canonical_json.h"
#include "core/update_errors.h"
#include "os/fake/fake_process_runner.h"
#include "test_feed.h"
#include "update_http_stub.h"
#include "zip_builder.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>


namespace tamvo::update {
namespace test_update_client_test {

using test::TestFeed;
using test::TestRelease;

class UpdateClientTest : public ::testing::Test {
protected:
    UpdateClientTest() : feed(feedDir.path()) { tempParent = QDir(tempDir.path()).canonicalPath(); }

    UpdateClientOptions options(const QString& running = QStringLiteral("1.4.0"), std::optional<QString> build = QStringLiteral("57")) {
        UpdateClientOptions o;
        o.appArchiveUrl = feed.indexUrl();
        o.currentVersion = DesktopVersionInfo::fromParts(running, build);
        o.expectedPackageId = QStringLiteral(" com.tamvolabs.tamvo ");
        o.installationId = QStringLiteral("install-1");
        o.trustedKeys = feed.trustedKeys();
        o.temporaryParent = tempParent;
        o.urlPolicy = ReleaseUrlPolicy::anyScheme;  // a file: feed
        o.minimumOsCheck = [this](const QString&, const QString&) { return osSupported; };
        return o;
    }

    void publish(const TestRelease& release) { feed.writeIndex({feed.addRelease(release)}); }

    // The check's answer: "none", "result", or the error's text.
    QString checkOutcome(UpdateClient& client) {
        try {
            const auto result = test::await(client.checkForUpdate());
            return result ? QStringLiteral("result") : QStringLiteral("none");
        } catch (...) {
            return errorText(std::current_exception());
        }
    }

    template <typename F>
    QString errorOf(F&& run) {
        try {
            run();
        } catch (...) {
            return errorText(std::current_exception());
        }
        return {};
    }

    QTemporaryDir feedDir;
    QTemporaryDir tempDir;
    QString tempParent;
    TestFeed feed;
    bool osSupported = true;
};

TEST_F(UpdateClientTest, ConstructionChecksThePackageIdBeforeTheKeys) {
    UpdateClientOptions blank = options();
    blank.expectedPackageId = QStringLiteral("  ");
    blank.trustedKeys = {{QStringLiteral("k"), QStringLiteral("not base64")}};
    try {
        UpdateClient client(blank);
        FAIL() << "a blank package id was accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("expectedPackageId"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("must not be blank")));
    }
    UpdateClientOptions badKey = options();
    badKey.trustedKeys = {{QStringLiteral("k"), QStringLiteral("not base64")}};
    EXPECT_THROW(UpdateClient{badKey}, FormatException);
}

TEST_F(UpdateClientTest, NoNewerReleaseAnswersNoneAndLeavesNoCheckFolder) {
    publish({.version = QStringLiteral("1.4.0"), .buildNumber = 57});
    UpdateClient client(options());
    EXPECT_EQ(checkOutcome(client), QStringLiteral("none"));
    EXPECT_TRUE(test::entriesWithPrefix(tempParent, QStringLiteral("mirevo_index_")).isEmpty());
}

// Each case changes one thing of an otherwise newer, valid release; all leave no check folder.
TEST_F(UpdateClientTest, CheckOutcomesOfDescriptorAndPolicyRules) {
    const struct {
        const char* name;
        Json descriptorPatch;
        Json itemPatch;
        bool osSupported;
        QString expected;
    } cases[] = {
        {"valid", Json::object(), Json::object(), true, QStringLiteral("result")},
        {"another platform is not offered", {{"platform", "macos"}, {"artifact", {{"kind", "zip"}, {"url", "https://x.example/a.zip"}, {"sha256", std::string(64, 'a')}, {"length", 10}}}},
         Json::object(), true, QStringLiteral("none")},
        {"needs a newer updater", {{"minimumUpdaterVersion", "3.3.0"}}, Json::object(), true, QStringLiteral("none")},
        {"updater version met", {{"minimumUpdaterVersion", " 3.2.0 "}}, Json::object(), true, QStringLiteral("result")},
        {"needs a newer OS", {{"minimumOS", {{"linux", "6.1"}}}}, Json::object(), false, QStringLiteral("none")},
        {"build number absent", {{"buildNumber", nullptr}}, Json::object(), true,
         QStringLiteral("FormatException: release.json buildNumber does not match app-archive.json: expected 58, got null.")},
        {"another package", {{"packageId", "com.other.app"}}, Json::object(), true,
         QStringLiteral("FormatException: release.json packageId does not match expected package identity: expected "
                        "com.tamvolabs.tamvo, got com.other.app.")},
        // An index of one release mixed with the descriptor of another.
        {"descriptor of another release", {{"version", "1.6.0"}}, Json::object(), true,
         QStringLiteral("FormatException: release.json version does not match app-archive.json: expected 1.5.0, got 1.6.0.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        osSupported = c.osSupported;
        publish({.descriptorPatch = c.descriptorPatch, .itemPatch = c.itemPatch});
        UpdateClient client(options());
        EXPECT_EQ(checkOutcome(client), c.expected);
        EXPECT_TRUE(test::entriesWithPrefix(tempParent, QStringLiteral("mirevo_index_")).isEmpty());
    }
}

TEST_F(UpdateClientTest, AResultCarriesTheVerifiedDocuments) {
    publish({.mandatory = true});
    UpdateClient client(options());
    const auto result = test::await(client.checkForUpdate());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->generation, 1);
    EXPECT_FALSE(result->claimed);
    EXPECT_TRUE(result->ownerToken == client.ownerToken());
    EXPECT_TRUE(result->item.mandatory);
    EXPECT_EQ(result->descriptor.version(), QStringLiteral("1.5.0"));
    EXPECT_EQ(result->index.items().size(), 1u);
}

TEST_F(UpdateClientTest, DownloadStagesTheAppFolderWithManifestAndProvenance) {
    publish({});
    UpdateClient client(options());
    const auto checked = test::await(client.checkForUpdate());
    ASSERT_TRUE(checked);
    std::vector<qint64> progress;
    const auto staged = test::await(client.downloadVerifyAndStage(
        checked, [&](qint64 received, std::optional<qint64>) { progress.push_back(received); }));
    ASSERT_TRUE(staged);
    const QString stage = QFileInfo(staged->stagingPath).absolutePath();
    EXPECT_EQ(QFileInfo(staged->stagingPath).fileName(), QStringLiteral("Tamvo Assistant"));
    EXPECT_TRUE(QFileInfo(stage).fileName().startsWith(QStringLiteral("mirevo_stage_")));
    EXPECT_EQ(test::readBytes(staged->stagingPath + QStringLiteral("/VERSION")), QByteArray("1.5.0\n"));
    EXPECT_TRUE(QFileInfo(staged->stagingPath + QStringLiteral("/tamvo-app")).isExecutable());
    EXPECT_EQ(test::readBytes(stage + QStringLiteral("/.mirevo_release_manifest.json")),
              canonicalJsonBytes(sortJsonValue(checked->descriptor.toJson())));
    EXPECT_TRUE(QFileInfo::exists(stage + QStringLiteral("/.mirevo_artifact.zip")));
    EXPECT_EQ(staged->provenance.artifactSha256, checked->descriptor.artifact().sha256);
    EXPECT_EQ(staged->stageProvenanceSha256.size(), 64);
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(test::entriesWithPrefix(tempParent, QStringLiteral("mirevo_index_")).isEmpty());
}

TEST_F(UpdateClientTest, ACheckResultIsUsedOnceByItsOwnClientWhileCurrent) {
    const TestRelease release{};
    publish(release);
    UpdateClient client(options());
    UpdateClient other(options());

    // A first download that fails (its artifact is gone) still consumes the result.
    auto first = test::await(client.checkForUpdate());
    ASSERT_TRUE(first);
    QFile::remove(feed.releaseDirectory(release.version) + QStringLiteral("/tamvo-linux.zip"));
    EXPECT_NE(errorOf([&] { test::await(client.downloadVerifyAndStage(first)); }), QString());
    EXPECT_EQ(errorOf([&] { test::await(client.downloadVerifyAndStage(first)); }),
              QStringLiteral("Bad state: Update check result has already been used."));

    publish(release);
    auto foreign = test::await(client.checkForUpdate());
    EXPECT_EQ(errorOf([&] { test::await(other.downloadVerifyAndStage(foreign)); }),
              QStringLiteral("Bad state: Update check result was created by a different UpdateClient."));
    EXPECT_TRUE(foreign->claimed);
    EXPECT_EQ(errorOf([&] { test::await(client.downloadVerifyAndStage(foreign)); }),
              QStringLiteral("Bad state: Update check result has already been used."));

    auto older = test::await(client.checkForUpdate());
    auto newer = test::await(client.checkForUpdate());
    EXPECT_EQ(errorOf([&] { test::await(client.downloadVerifyAndStage(older)); }),
              QStringLiteral("Bad state: Update check result is stale."));
    EXPECT_EQ(errorOf([&] { test::await(client.downloadVerifyAndStage(newer)); }), QString());
}

TEST_F(UpdateClientTest, DownloadRechecksPolicyAsAnError) {
    publish({.descriptorPatch = {{"minimumOS", {{"linux", "6.1"}}}}});
    UpdateClient client(options());
    auto checked = test::await(client.checkForUpdate());
    ASSERT_TRUE(checked);
    osSupported = false;
    EXPECT_EQ(errorOf([&] { test::await(client.downloadVerifyAndStage(checked)); }),
              QStringLiteral("Unsupported operation: release.json requires linux 6.1 or newer."));
    EXPECT_TRUE(test::entriesWithPrefix(tempParent, QStringLiteral("mirevo_stage_")).isEmpty());
}

// Failures after the stage was made remove it.
TEST_F(UpdateClientTest, AFailedStagingRemovesItsStage) {
    const struct {
        const char* name;
        QByteArray artifact;
        QByteArray servedInstead;  // replaces the published artifact after signing
        QString expectedPrefix;
    } cases[] = {
        // Same length, other bytes: an artifact the signed descriptor does not name.
        {"artifact swapped after signing", test::appFolderZip(QStringLiteral("1.5.0")),
         test::appFolderZip(QStringLiteral("1.5.9")), QString()},
        {"app under another name", test::appFolderZip(QStringLiteral("1.5.0"), "Other Name"), QByteArray(),
         QStringLiteral("FormatException: Staged macOS app must be a directory: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish({.artifact = c.artifact});
        if (!c.servedInstead.isEmpty()) {
            ASSERT_EQ(c.servedInstead.size(), c.artifact.size());
            test::writeBytes(feed.releaseDirectory(QStringLiteral("1.5.0")) + QStringLiteral("/tamvo-linux.zip"), c.servedInstead);
        }
        UpdateClient client(options());
        auto checked = test::await(client.checkForUpdate());
        ASSERT_TRUE(checked);
        const QString error = errorOf([&] { test::await(client.downloadVerifyAndStage(checked)); });
        EXPECT_FALSE(error.isEmpty());
        if (!c.expectedPrefix.isEmpty()) {
            EXPECT_TRUE(error.startsWith(c.expectedPrefix)) << error.toStdString();
            EXPECT_TRUE(error.endsWith(QStringLiteral("/Tamvo Assistant"))) << error.toStdString();
        }
        EXPECT_TRUE(test::entriesWithPrefix(tempParent, QStringLiteral("mirevo_stage_")).isEmpty());
    }
}

// The attacks a signed feed must withstand, each refused.
TEST_F(UpdateClientTest, FeedAttacksAreRefused) {
    const Ed25519PrivateKey stranger = Ed25519PrivateKey::generate();

    SCOPED_TRACE("rollback to an older signed release");
    feed.writeIndex({feed.addRelease({.version = QStringLiteral("1.3.0"), .buildNumber = 40})});
    {
        UpdateClient client(options());
        EXPECT_EQ(checkOutcome(client), QStringLiteral("none"));
    }

    SCOPED_TRACE("a frozen feed: a correctly signed index kept past its expiry");
    {
        const QString indexPath = feed.root() + QStringLiteral("/app-archive.json");
        const auto writeIndexExpiring = [&](const QString& expiresAt) {
            Json index = Json::object();
            index["schemaVersion"] = 3;
            index["appName"] = "Tamvo Assistant";
            index["expiresAt"] = expiresAt.toStdString();
            index["items"] = Json::array({feed.addRelease({})});
            feed.writeSigned(indexPath, index, SignedDocumentKind::ReleaseIndex);
        };
        writeIndexExpiring(QStringLiteral("2020-01-01T00:00:00Z"));
        {
            UpdateClient client(options());
            EXPECT_EQ(checkOutcome(client), QStringLiteral("FormatException: app-archive.json expired at 2020-01-01T00:00:00.000Z."));
        }
        const QString fresh = QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate);
        writeIndexExpiring(fresh);
        {
            UpdateClient client(options());
            EXPECT_EQ(checkOutcome(client), QStringLiteral("result"));
        }
        // The expiry is signed with the rest: moving it on breaks the signature.
        Json served = json::parse(test::readBytes(indexPath));
        served["expiresAt"] = "2999-01-01T00:00:00Z";
        test::writeBytes(indexPath, QByteArray::fromStdString(served.dump()));
        {
            UpdateClient client(options());
            EXPECT_EQ(checkOutcome(client), QStringLiteral("FormatException: app-archive.json signature verification failed."));
        }
    }

    SCOPED_TRACE("index signed by an untrusted key");
    feed.writeIndex({feed.addRelease({})}, std::nullopt, &stranger);
    {
        UpdateClient client(options());
        EXPECT_EQ(checkOutcome(client), QStringLiteral("FormatException: app-archive.json signature verification failed."));
    }

    SCOPED_TRACE("descriptor signed by an untrusted key");
    {
        const Json item = feed.addRelease({});
        const QString path = feed.releaseDirectory(QStringLiteral("1.5.0")) + QStringLiteral("/release.json");
        Json descriptor = json::parse(test::readBytes(path));
        descriptor.erase("signature");
        feed.writeSigned(path, descriptor, SignedDocumentKind::ReleaseDescriptor, &stranger);
        feed.writeIndex({item});
        UpdateClient client(options());
        const QString outcome = checkOutcome(client);
        EXPECT_NE(outcome, QStringLiteral("result"));
        EXPECT_NE(outcome, QStringLiteral("none"));
    }

    SCOPED_TRACE("descriptor altered after signing");
    {
        const Json item = feed.addRelease({});
        const QString path = feed.releaseDirectory(QStringLiteral("1.5.0")) + QStringLiteral("/release.json");
        Json descriptor = json::parse(test::readBytes(path));
        descriptor["artifact"]["length"] = descriptor["artifact"]["length"].get<int64_t>() + 1;
        test::writeBytes(path, QByteArray::fromStdString(descriptor.dump()));
        feed.writeIndex({item});
        UpdateClient client(options());
        const QString outcome = checkOutcome(client);
        EXPECT_NE(outcome, QStringLiteral("result"));
        EXPECT_NE(outcome, QStringLiteral("none"));
    }
}

TEST_F(UpdateClientTest, AnEndlessArtifactDownloadStopsAtTheSignedLength) {
    test::UpdateHttpStub stub;
    test::StubAnswer endless;
    endless.mode = test::StubAnswer::Mode::Endless;
    stub.script({endless});
    publish({.artifactUrl = stub.url(QStringLiteral("/tamvo-linux.zip"))});
    UpdateClient client(options());
    auto checked = test::await(client.checkForUpdate());
    ASSERT_TRUE(checked);
    try {
        test::await(client.downloadVerifyAndStage(checked));
        FAIL() << "an endless body was accepted";
    } catch (const UpdateDownloadSizeLimitException& e) {
        EXPECT_EQ(e.maximumBytes(), checked->descriptor.artifact().length);
    }
    EXPECT_TRUE(test::entriesWithPrefix(tempParent, QStringLiteral("mirevo_stage_")).isEmpty());
}

// What a download left anywhere under `root` that is not a whole file.
QStringList partialFiles(const QString& root) {
    QStringList out;
    QDirIterator it(root, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

// The feed's index with extra top-level fields, signed.
void writeIndexWith(const TestFeed& feed, const std::vector<Json>& items, const Json& extra) {
    Json index = Json::object();
    index["schemaVersion"] = 3;
    index["appName"] = "Tamvo Assistant";
    for (auto it = extra.begin(); it != extra.end(); ++it) index[it.key()] = it.value();
    index["items"] = Json::array();
    for (const Json& item : items) index["items"].push_back(item);
    feed.writeSigned(feed.root() + QStringLiteral("/app-archive.json"), index, SignedDocumentKind::ReleaseIndex);
}

TEST_F(UpdateClientTest, AnOlderSignedIndexIsRefusedOnceANewerOneWasAccepted) {
    auto history = std::make_shared<MemoryReleaseIndexHistory>();
    const auto check = [&] {
        UpdateClientOptions o = options();
        o.indexHistory = history;
        UpdateClient client(o);
        return checkOutcome(client);
    };
    const Json newer = feed.addRelease({.version = QStringLiteral("1.6.0"), .buildNumber = 60});
    const Json older = feed.addRelease({.version = QStringLiteral("1.4.5"), .buildNumber = 58});

    writeIndexWith(feed, {newer, older}, {{"generatedAt", "2026-12-10T00:00:00Z"}});
    EXPECT_EQ(check(), QStringLiteral("result"));
    ASSERT_TRUE(history->record);
    EXPECT_EQ(history->record->newestVersion, QStringLiteral("1.6.0"));
    EXPECT_EQ(history->record->newestBuildNumber, 60);

    const struct {
        const char* name;
        Json extra;
        std::vector<Json> items;
        QString expected;
    } cases[] = {
        {"an index generated earlier", {{"generatedAt", "2026-12-01T00:00:00Z"}}, {newer},
         QStringLiteral("FormatException: app-archive.json was generated at 2026-12-01T00:00:00.000Z, before the index "
                        "already accepted (generated at 2026-12-10T00:00:00.000Z); an older copy of the feed is refused.")},
        {"an undated index offering less", Json::object(), {older},
         QStringLiteral("FormatException: app-archive.json offers 1.4.5 (build 58), older than 1.6.0 (build 60) offered by "
                        "the index already accepted; an older copy of the feed is refused.")},
        {"an index of the same date offering nothing", {{"generatedAt", "2026-12-10T00:00:00Z"}}, {},
         QStringLiteral("FormatException: app-archive.json offers no release, older than 1.6.0 (build 60) offered by the "
                        "index already accepted; an older copy of the feed is refused.")},
        {"the same index fetched again", {{"generatedAt", "2026-12-10T00:00:00Z"}}, {newer, older}, QStringLiteral("result")},
        // The publisher withdrew 1.6.0 in a later index: the running 1.4.0 is offered 1.4.5.
        {"a later index withdrawing a release", {{"generatedAt", "2026-12-12T00:00:00Z"}}, {older}, QStringLiteral("result")},
        {"then the withdrawn release's index again", {{"generatedAt", "2026-12-10T00:00:00Z"}}, {newer, older},
         QStringLiteral("FormatException: app-archive.json was generated at 2026-12-10T00:00:00.000Z, before the index "
                        "already accepted (generated at 2026-12-12T00:00:00.000Z); an older copy of the feed is refused.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeIndexWith(feed, c.items, c.extra);
        EXPECT_EQ(check(), c.expected);
    }
    EXPECT_EQ(history->record->newestVersion, QStringLiteral("1.4.5"));

    // Another feed address starts a record of its own.
    UpdateClientOptions elsewhere = options();
    elsewhere.indexHistory = history;
    elsewhere.appArchiveUrl = QUrl::fromLocalFile(feed.root() + QStringLiteral("/./app-archive.json"));
    writeIndexWith(feed, {older}, {{"generatedAt", "2026-11-01T00:00:00Z"}});
    UpdateClient other(elsewhere);
    EXPECT_EQ(checkOutcome(other), QStringLiteral("result"));
}

TEST_F(UpdateClientTest, TheRecordOfAcceptedIndexesSurvivesARestartInItsFile) {
    const QString path = tempParent + QStringLiteral("/records/accepted-index-stable.json");
    const auto check = [&] {
        UpdateClientOptions o = options();
        o.indexHistory = std::make_shared<FileReleaseIndexHistory>(path);
        UpdateClient client(o);
        return checkOutcome(client);
    };
    writeIndexWith(feed, {feed.addRelease({.version = QStringLiteral("1.6.0"), .buildNumber = 60})},
                   {{"generatedAt", "2026-12-10T00:00:00Z"}});
    EXPECT_EQ(check(), QStringLiteral("result"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    writeIndexWith(feed, {feed.addRelease({})}, {{"generatedAt", "2026-12-01T00:00:00Z"}});
    EXPECT_TRUE(check().startsWith(QStringLiteral("FormatException: app-archive.json was generated at 2026-12-01")));

    // A record that cannot be read is reported and the check goes on rather than refusing for good.
    test::writeBytes(path, "not json");
    QStringList warnings;
    UpdateClientOptions o = options();
    o.indexHistory = std::make_shared<FileReleaseIndexHistory>(path);
    o.warn = [&warnings](const QString& message) { warnings << message; };
    UpdateClient client(o);
    EXPECT_EQ(checkOutcome(client), QStringLiteral("result"));
    ASSERT_FALSE(warnings.filter(QStringLiteral("could not be read")).isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(UpdateClientTest, AnIndexWithoutExpiryIsAcceptedAndReported) {
    QStringList warnings;
    UpdateClientOptions o = options();
    o.warn = [&warnings](const QString& message) { warnings << message; };
    publish({});
    {
        UpdateClient client(o);
        EXPECT_EQ(checkOutcome(client), QStringLiteral("result"));
    }
    EXPECT_EQ(warnings, QStringList{QStringLiteral("app-archive.json has no expiresAt: it is accepted, but nothing stops an "
                                                   "old copy of it from being served for ever.")});
    warnings.clear();
    writeIndexWith(feed, {feed.addRelease({})},
                   {{"expiresAt", QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate).toStdString()}});
    {
        UpdateClient client(o);
        EXPECT_EQ(checkOutcome(client), QStringLiteral("result"));
    }
    EXPECT_TRUE(warnings.isEmpty());
    // Past its expiry, in the basic form of the same date standard.
    writeIndexWith(feed, {feed.addRelease({})}, {{"expiresAt", "20200101T000000Z"}});
    UpdateClient client(o);
    EXPECT_EQ(checkOutcome(client), QStringLiteral("FormatException: app-archive.json expired at 2020-01-01T00:00:00.000Z."));
}

TEST_F(UpdateClientTest, ATruncatedOrTamperedArtifactIsRefusedAndLeavesNothing) {
    const QByteArray artifact = test::appFolderZip(QStringLiteral("1.5.0"));
    QByteArray flipped = artifact;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    const struct {
        const char* name;
        QByteArray served;
    } cases[] = {
        {"truncated", artifact.left(artifact.size() - 7)},
        {"one bit changed", flipped},
        {"longer than signed", artifact + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish({.artifact = artifact});
        test::writeBytes(feed.releaseDirectory(QStringLiteral("1.5.0")) + QStringLiteral("/tamvo-linux.zip"), c.served);
        UpdateClient client(options());
        auto checked = test::await(client.checkForUpdate());
        ASSERT_TRUE(checked);
        EXPECT_NE(errorOf([&] { test::await(client.downloadVerifyAndStage(checked)); }), QString());
        EXPECT_TRUE(test::entriesWithPrefix(tempParent, QStringLiteral("mirevo_stage_")).isEmpty());
        EXPECT_TRUE(partialFiles(tempParent).isEmpty()) << partialFiles(tempParent).join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(UpdateClientTest, AnInterruptedDownloadResumesWithARangeRequestAndIsVerifiedWhole) {
    const QByteArray artifact = test::appFolderZip(QStringLiteral("1.5.0"));
    const qsizetype cut = artifact.size() / 3;
    test::UpdateHttpStub stub;
    test::StubAnswer rest = test::StubAnswer::ok(artifact.mid(cut));
    rest.status = 206;
    rest.headers = {{"Content-Range", "bytes " + QByteArray::number(cut) + "-" + QByteArray::number(artifact.size() - 1) +
                                          "/" + QByteArray::number(artifact.size())}};
    stub.script({test::StubAnswer::cut(artifact, cut), rest});
    publish({.artifact = artifact, .artifactUrl = stub.url(QStringLiteral("/tamvo-linux.zip"))});
    UpdateClient client(options());
    auto checked = test::await(client.checkForUpdate());
    ASSERT_TRUE(checked);
    std::vector<qint64> progress;
    const auto staged = test::await(client.downloadVerifyAndStage(
        checked, [&](qint64 received, std::optional<qint64>) { progress.push_back(received); }));
    ASSERT_TRUE(staged);
    // The network layer may send a request once more on a closed connection; the last one resumes.
    ASSERT_GE(stub.requests.size(), 2);
    EXPECT_FALSE(stub.requests.front().hasHeader("range"));
    EXPECT_EQ(stub.requests.back().header("range"), QByteArray("bytes=") + QByteArray::number(cut) + "-");
    EXPECT_EQ(test::readBytes(QFileInfo(staged->stagingPath).absolutePath() + QStringLiteral("/.mirevo_artifact.zip")), artifact);
    EXPECT_EQ(staged->provenance.artifactSha256, checked->descriptor.artifact().sha256);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), artifact.size());
    EXPECT_TRUE(partialFiles(tempParent).isEmpty()) << partialFiles(tempParent).join(QLatin1Char(' ')).toStdString();

    // Resumed with bytes that do not belong to the artifact: the whole file fails its digest. (The
    // first stage goes first: a stage of the same release would be used again instead.)
    QDir(QFileInfo(staged->stagingPath).absolutePath()).removeRecursively();
    test::StubAnswer foreign = rest;
    foreign.body = QByteArray(artifact.size() - cut, 'x');
    stub.requests.clear();
    stub.script({test::StubAnswer::cut(artifact, cut), foreign});
    UpdateClient again(options());
    auto second = test::await(again.checkForUpdate());
    ASSERT_TRUE(second);
    EXPECT_NE(errorOf([&] { test::await(again.downloadVerifyAndStage(second)); }), QString());
    ASSERT_FALSE(stub.requests.isEmpty());
    EXPECT_EQ(stub.requests.back().header("range"), QByteArray("bytes=") + QByteArray::number(cut) + "-");
    EXPECT_TRUE(test::entriesWithPrefix(tempParent, QStringLiteral("mirevo_stage_")).isEmpty()) << "the failed stage is gone";
    EXPECT_TRUE(partialFiles(tempParent).isEmpty());
}

TEST(ReleaseUrlPolicyTest, OnlyHttpsLeavesThisComputerOutsideTests) {
    using P = ReleaseUrlPolicy;
    const struct {
        const char* url;
        P policy;
        bool allowed;
    } cases[] = {
        {"https://updates.tamvolabs.com/app-archive.json", P::httpsOnly, true},
        {"HTTPS://updates.tamvolabs.com/a.zip", P::httpsOnly, true},
        {"http://updates.tamvolabs.com/a.zip", P::httpsOnly, false},
        {"http://127.0.0.1:8787/feed/a.zip", P::httpsOnly, false},
        {"file:///srv/feed/a.zip", P::httpsOnly, false},
        {"https:///no-host", P::httpsOnly, false},
        {"relative/a.zip", P::httpsOnly, false},
        {"http://127.0.0.1:8787/feed/a.zip", P::httpsOrLoopbackHttp, true},
        {"http://[::1]/feed/a.zip", P::httpsOrLoopbackHttp, true},
        {"http://localhost/feed/a.zip", P::httpsOrLoopbackHttp, true},
        {"http://127.0.0.1.evil.example/a.zip", P::httpsOrLoopbackHttp, false},
        {"http://updates.tamvolabs.com/a.zip", P::httpsOrLoopbackHttp, false},
        {"file:///srv/feed/a.zip", P::httpsOrLoopbackHttp, false},
        {"file:///srv/feed/a.zip", P::anyScheme, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        QString error;
        try {
            requireAllowedReleaseUrl(QUrl(QString::fromLatin1(c.url)), c.policy, QStringLiteral("The release artifact"));
        } catch (const FormatException& e) {
            error = e.message();
        }
        EXPECT_EQ(error.isEmpty(), c.allowed) << error.toStdString();
        if (!c.allowed) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("The release artifact must be an https address: ")));
        }
    }
}

TEST_F(UpdateClientTest, PlainHttpAddressesInTheFeedAreRefused) {
    // The index itself, before anything is fetched.
    UpdateClientOptions plain = options();
    plain.urlPolicy = ReleaseUrlPolicy::httpsOnly;
    plain.appArchiveUrl = QUrl(QStringLiteral("http://updates.tamvolabs.com/app-archive.json?token=secret"));
    UpdateClient refused(plain);
    EXPECT_EQ(checkOutcome(refused), QStringLiteral("FormatException: The release index must be an https address: "
                                                   "http://updates.tamvolabs.com/app-archive.json"));

    // A local feed over loopback http whose signed descriptor names an artifact out in the clear.
    test::UpdateHttpStub stub;
    const Json item = feed.addRelease({.itemPatch = {{"release", stub.url(QStringLiteral("/release.json")).toStdString()}},
                                       .artifactUrl = QStringLiteral("http://mirror.example/tamvo-linux.zip")});
    feed.writeIndex({item});
    stub.script({test::StubAnswer::ok(test::readBytes(feed.root() + QStringLiteral("/app-archive.json"))),
                 test::StubAnswer::ok(test::readBytes(feed.releaseDirectory(QStringLiteral("1.5.0")) + QStringLiteral("/release.json")))});
    UpdateClientOptions local = options();
    local.urlPolicy = ReleaseUrlPolicy::httpsOrLoopbackHttp;
    local.appArchiveUrl = QUrl(stub.url(QStringLiteral("/app-archive.json")));
    UpdateClient client(local);
    EXPECT_EQ(checkOutcome(client), QStringLiteral("FormatException: The release artifact must be an https address: "
                                                  "http://mirror.example/tamvo-linux.zip"));
    EXPECT_EQ(stub.requests.size(), 2) << "the artifact was never asked for";
}

}  // namespace test_update_client_test
}  // namespace tamvo::update
