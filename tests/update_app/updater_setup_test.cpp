// The app's update set-up: configuration from settings, the file-backed stores, the controller
// factory and the minimum-OS test.
#include "await_task.h"
#include "channel_fakes.h"
#include "core/update_errors.h"
#include "os/fake/fake_user_defaults.h"
#include "support/test_env.h"
#include "update_app_fixture.h"
#include "updater/updater_stores.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_updater_setup {

using update::UpdateInstallRecoveryMarker;
using update::test::await;

QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return update::errorText(std::current_exception());
    }
    return {};
}

TEST(UpdaterConfigTest, TheFeedAddressAndKeysComeFromSettingsWithTheProductsDefaults) {
    struct Case {
        const char* name;
        std::optional<QString> base;
        QString expectedBase;
    };
    const QString product = UpdaterConfig::kDefaultBaseUrl;
    const std::vector<Case> cases = {
        {"unset", std::nullopt, product},
        {"https", QStringLiteral(" https://feed.example.com/stable/ "), QStringLiteral("https://feed.example.com/stable/")},
        {"loopback http", QStringLiteral("http://127.0.0.1:9000/feed/"), QStringLiteral("http://127.0.0.1:9000/feed/")},
        {"localhost http", QStringLiteral("http://localhost/feed"), QStringLiteral("http://localhost/feed")},
        {"plain http elsewhere", QStringLiteral("http://feed.example.com/"), product},
        {"file", QStringLiteral("file:///tmp/feed"), product},
        {"markup", QStringLiteral("<script>alert(1)</script>"), product},
        {"blank", QStringLiteral("   "), product},
    };
    for (const Case& c : cases) {
        os::FakeUserDefaults defaults;
        if (c.base) defaults.set(UpdaterConfig::kBaseUrlKey, *c.base);
        EXPECT_EQ(UpdaterConfig::fromDefaults(defaults).baseUrl, c.expectedBase) << c.name;
    }

    os::FakeUserDefaults none;
    EXPECT_FALSE(UpdaterConfig::fromDefaults(none).keysNonEmpty()) << "no key is built in";
    os::FakeUserDefaults keyed;
    keyed.set(UpdaterConfig::kTrustedKeysKey,
              os::StoredValue::Map{{QStringLiteral("release-a"), QStringLiteral(" QUJD ")},
                                   {QStringLiteral("blank"), QStringLiteral("  ")},
                                   {QStringLiteral("number"), 7},
                                   {QStringLiteral("  "), QStringLiteral("QUJD")}});
    const UpdaterConfig config = UpdaterConfig::fromDefaults(keyed);
    ASSERT_EQ(config.trustedReleasePublicKeys.size(), 1u);
    EXPECT_EQ(config.trustedReleasePublicKeys[0], std::make_pair(QStringLiteral("release-a"), QStringLiteral("QUJD")));
    EXPECT_EQ(config.channel, QStringLiteral("stable"));
    EXPECT_EQ(config.expectedPackageId, QStringLiteral("com.tamvolabs.tamvo"));
}

// A refused feed setting is not dropped in silence: the Updates pane and the log say which value
// was refused, why, and where updates come from instead.
TEST(UpdaterConfigTest, ARefusedFeedAddressSaysWhy) {
    const struct {
        const char* name;
        QString base;
        std::optional<QString> notice;
    } cases[] = {
        {"plain http elsewhere", QStringLiteral("http://user:secret@feed.example.com/stable?token=abc"),
         QStringLiteral("The update feed address in the settings (tamvo.updateBaseURL, http://feed.example.com/stable) was "
                        "refused: plain http is allowed only on this computer, and updates from another computer must come "
                        "over https. Updates come from https://updates.tamvolabs.com/desktop/linux/stable instead.")},
        {"file", QStringLiteral("file:///tmp/feed"),
         QStringLiteral("The update feed address in the settings (tamvo.updateBaseURL, file:///tmp/feed) was refused: it is "
                        "not a web address. Updates come from https://updates.tamvolabs.com/desktop/linux/stable instead.")},
        {"ftp", QStringLiteral("ftp://feed.example.com/"),
         QStringLiteral("The update feed address in the settings (tamvo.updateBaseURL, ftp://feed.example.com/) was refused: "
                        "only https addresses are allowed. Updates come from https://updates.tamvolabs.com/desktop/linux/stable "
                        "instead.")},
        {"https", QStringLiteral("https://feed.example.com/"), std::nullopt},
        {"loopback http", QStringLiteral("http://127.0.0.1:9000/feed/"), std::nullopt},
        {"blank", QStringLiteral("  "), std::nullopt},
    };
    for (const auto& c : cases) {
        os::FakeUserDefaults defaults;
        defaults.set(UpdaterConfig::kBaseUrlKey, c.base);
        EXPECT_EQ(UpdaterConfig::fromDefaults(defaults).refusalNotice(), c.notice) << c.name;
    }
}

TEST(UpdaterConfigTest, TheIndexLiesBesideTheBaseWithOneTrailingSlashDropped) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("https://f.example/a"), QStringLiteral("https://f.example/a/app-archive.json")},
        {QStringLiteral("https://f.example/a/"), QStringLiteral("https://f.example/a/app-archive.json")},
        {QStringLiteral("https://f.example/a//"), QStringLiteral("https://f.example/a//app-archive.json")},
    };
    for (const auto& [base, index] : cases) {
        UpdaterConfig config;
        config.baseUrl = base;
        EXPECT_EQ(config.appArchiveUrl().toString(), index) << base.toStdString();
    }
}

TEST(MinimumOsTest, OnlyMacReleasesAreComparedAndOnlyByMajorVersion) {
    struct Case {
        const char* platform;
        const char* minimum;
        const char* os;
        bool supported;
    };
    const Case cases[] = {
        {"linux", "99.0", "Version 12.0", true},
        {"windows", "garbage", "", true},
        {"macos", "13.0", "Version 13.6.1 (Build 22G)", true},
        {"macos", "14", "Version 13.6", false},
        {"macos", "15.1", "Version 15.0", true},
        {"macos", "x.1", "Version 12.7", false},
        {"macos", "14", "Debian GNU/Linux 12", false},
        {"macos", "13", "Debian GNU/Linux 12", true},
        {"macos", "12", "Debian GNU/Linux 12", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tamvoIsMinimumOSSupported(QString::fromLatin1(c.platform), QString::fromLatin1(c.minimum),
                                            QString::fromLatin1(c.os)),
                  c.supported)
            << c.platform << " " << c.minimum << " on " << c.os;
}

class StoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString marker() const { return dir.path() + QStringLiteral("/m/pending-install-stable.json"); }
    QStringList beside() const { return QDir(dir.path() + QStringLiteral("/m")).entryList(QDir::Files); }
    void writeRaw(const QByteArray& bytes) {
        QDir().mkpath(dir.path() + QStringLiteral("/m"));
        writeFileSynced(marker(), bytes);
    }
    static UpdateInstallRecoveryMarker full() {
        UpdateInstallRecoveryMarker m;
        m.createdAt = update::parseIsoDateTime(QStringLiteral("2026-12-15T10:11:12.123456Z"));
        m.packageVersion = QStringLiteral("3.2.0");
        m.platform = QStringLiteral("linux");
        m.channel = QStringLiteral("stable");
        m.appVersion = QStringLiteral("1.4.0+57");
        m.updateVersion = QStringLiteral("1.5.0");
        m.updateBuildNumber = 58;
        m.expectedPackageId = QStringLiteral("com.tamvolabs.tamvo");
        m.stagingPath = QStringLiteral("/tmp/mirevo_stage_x/Tamvo Assistant");
        m.stageProvenanceSha256 = QString(64, QLatin1Char('a'));
        m.diagnosticsText = QStringLiteral("line one\n<b>\"quoted\"</b> é ✓");
        m.transactionId = QStringLiteral("t-1");
        return m;
    }
};

TEST_F(StoreTest, AMarkerReadsBackExactlyAndOnlyForItsChannel) {
    JsonFileUpdateRecoveryStore store(marker());
    EXPECT_FALSE(await(store.readPendingInstall(QStringLiteral("stable"))).has_value()) << "no file";
    await(store.writePendingInstall(full()));
    EXPECT_EQ(beside(), QStringList{QStringLiteral("pending-install-stable.json")}) << "no backup when none existed";
    EXPECT_EQ(await(store.readPendingInstall(QStringLiteral("stable"))), full());

    UpdateInstallRecoveryMarker sparse = full();
    sparse.appVersion.reset();
    sparse.updateBuildNumber.reset();
    sparse.diagnosticsText.reset();
    await(store.writePendingInstall(sparse));
    EXPECT_EQ(beside(), QStringList{QStringLiteral("pending-install-stable.json")}) << "no .pending- or .backup- left";
    EXPECT_EQ(await(store.readPendingInstall(QStringLiteral("stable"))), sparse);
    QFile file(marker());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("{\"createdAt\":\"2026-12-15T10:11:12.123456Z\",\"packageVersion\":\"3.2.0\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"appVersion\":null")) << "every key is written";
    EXPECT_TRUE(text.endsWith("}\n"));

    EXPECT_FALSE(await(store.readPendingInstall(QStringLiteral("beta"))).has_value()) << "another channel's marker";
    await(store.clearPendingInstall(QStringLiteral("beta")));
    EXPECT_TRUE(QFile::exists(marker())) << "not cleared for another channel";
    await(store.clearPendingInstall(QStringLiteral("stable")));
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(StoreTest, AMalformedMarkerFailsWithItsRule) {
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"[1,2]", QStringLiteral("FormatException: Recovery marker must be a JSON object.")},
        {R"({"createdAt":"","packageVersion":"3","platform":"linux","channel":"stable"})",
         QStringLiteral("FormatException: Recovery marker is missing createdAt.")},
        {R"({"createdAt":"2026-01-01T00:00:00Z","packageVersion":"3","platform":"linux"})",
         QStringLiteral("FormatException: Recovery marker is missing channel.")},
        {R"({"createdAt":"2026-01-01T00:00:00Z","packageVersion":"3","platform":"linux","channel":"stable","stagingPath":5})",
         QStringLiteral("FormatException: Recovery marker stagingPath must be a string or null.")},
        {R"({"createdAt":"2026-01-01T00:00:00Z","packageVersion":"3","platform":"linux","channel":"stable","updateBuildNumber":"58"})",
         QString()},
    };
    for (const auto& [bytes, expected] : cases) {
        writeRaw(bytes);
        JsonFileUpdateRecoveryStore store(marker());
        const QString error = errorOf([&] { await(store.readPendingInstall(QStringLiteral("stable"))); });
        if (expected.isEmpty()) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("TypeError"))) << error.toStdString();
        } else {
            EXPECT_EQ(error, expected) << bytes.toStdString();
        }
    }
    writeRaw("");
    JsonFileUpdateRecoveryStore store(marker());
    EXPECT_FALSE(errorOf([&] { await(store.readPendingInstall(QStringLiteral("stable"))); }).isEmpty()) << "empty file";
}

TEST_F(StoreTest, ASkippedVersionReadsBackAndAnythingOddReadsAsNone) {
    JsonFileUpdatePreferences preferences(dir.path() + QStringLiteral("/u"));
    EXPECT_EQ(preferences.fileFor(QStringLiteral("be/ta é")), dir.path() + QStringLiteral("/u/skipped-be_ta__.json"));
    EXPECT_FALSE(await(preferences.skippedVersion(QStringLiteral("stable"))).has_value());
    await(preferences.skipVersion(QStringLiteral("stable"), QStringLiteral("2.0.0")));
    EXPECT_EQ(await(preferences.skippedVersion(QStringLiteral("stable"))), QStringLiteral("2.0.0"));
    EXPECT_FALSE(await(preferences.skippedVersion(QStringLiteral("beta"))).has_value());
    for (const QByteArray& bytes : {QByteArray(R"({"version":""})"), QByteArray("not json"), QByteArray(R"({"version":3})"),
                                    QByteArray("[\"2.0.0\"]")}) {
        writeFileSynced(preferences.fileFor(QStringLiteral("stable")), bytes);
        EXPECT_FALSE(await(preferences.skippedVersion(QStringLiteral("stable"))).has_value()) << bytes.toStdString();
    }
}

TEST_F(StoreTest, TheInstallationIdentityIsKeptAndABadOneReplaced) {
    const QString folder = dir.path() + QStringLiteral("/id");
    const QString first = await(InstallationIdentity::loadOrCreate(folder)).id();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    EXPECT_EQ(await(InstallationIdentity::loadOrCreate(folder)).id(), first);
    writeFileSynced(folder + QStringLiteral("/installation-identity.json"), R"({"id":42})");
    const QString replaced = await(InstallationIdentity::loadOrCreate(folder)).id();
    EXPECT_NE(replaced, first);
    EXPECT_EQ(await(InstallationIdentity::loadOrCreate(folder)).id(), replaced);
}

using FactoryTest = test::UpdateAppTest;

TEST_F(FactoryTest, WithoutKeysNothingIsBuiltAndNothingCreated) {
    test::LogTail log;
    UpdaterFactoryOptions options = factoryOptions();
    options.config.trustedReleasePublicKeys.clear();
    EXPECT_EQ(update::test::await(createTamvoUpdaterController(options)), nullptr);
    EXPECT_FALSE(QDir(options.updateDirectory).exists());
    EXPECT_EQ(log.matching(QStringLiteral("misconfigured")).size(), 1);
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("enabled but trustedReleasePublicKeys is empty")));
}

TEST_F(FactoryTest, WithAKeyTheControllerComesWithItsStoresOnDisk) {
    test::LogTail log;
    std::unique_ptr<update::MirevoController> controller = makeController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/mirevo/installation-identity.json")));
    EXPECT_EQ(controller->appArchiveUrl(), feed.indexUrl());
    EXPECT_EQ(controller->expectedPackageId(), QStringLiteral("com.tamvolabs.tamvo"));
    const QStringList create = log.matching(QStringLiteral("channel=stable packageId=com.tamvolabs.tamvo archive="));
    ASSERT_EQ(create.size(), 1);
    EXPECT_TRUE(create[0].contains(feed.indexUrl().toString()));

    // The stores are the ones on disk: a skip lands in the update folder.
    publish({});
    update::test::await(controller->checkVersion());
    update::test::await(controller->makeSkipUpdate());
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/mirevo/skipped-stable.json")));
}

}  // namespace test_updater_setup
}  // namespace tamvo
