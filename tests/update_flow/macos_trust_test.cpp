#include "trust/macos_distribution.h"

#include "await_task.h"
#include "client/update_client.h"
#include "archive/safe_zip_extractor.h"
#include "core/update_errors.h"
#include "os/fake/fake_process_runner.h"
#include "test_feed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace test_macos_trust_test {

using os::FakeProcessRunner;
using os::ProcessResult;

QStringList commandLine(const FakeProcessRunner::Call& call) { return QStringList{call.program} + call.arguments; }

QStringList commandLines(const FakeProcessRunner& runner) {
    QStringList lines;
    for (const auto& call : runner.calls()) lines << commandLine(call).join(QLatin1Char('|'));
    return lines;
}

QString errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (...) {
        return errorText(std::current_exception());
    }
    return {};
}

// Answers like a macOS system whose tools accept everything and report the given identity.
std::function<ProcessResult(const FakeProcessRunner::Call&)> acceptingTools(QByteArray bundleId, QByteArray team) {
    return [bundleId, team](const FakeProcessRunner::Call& call) {
        if (call.program == QStringLiteral("/usr/bin/plutil")) return ProcessResult::exited(0, bundleId + "\n");
        if (call.program == QStringLiteral("/usr/bin/codesign") && call.arguments.value(0) == QStringLiteral("-dv"))
            return ProcessResult::exited(0, {}, "Executable=/x\nTeamIdentifier=" + team + "\nSealed Resources");
        return ProcessResult::exited(0);
    };
}

TEST(MacOSTrust, NativeGatesRunInOrderWithExactArguments) {
    FakeProcessRunner runner;
    runner.setHandler(acceptingTools("com.tamvolabs.tamvo", "TEAM1"));
    const QString app = QStringLiteral("/stage/Tamvo Assistant.app");
    test::await(verifyMacOSNativeGates(runner, app, QStringLiteral("com.tamvolabs.tamvo"), QStringLiteral("TEAM1")));
    EXPECT_EQ(commandLines(runner),
              (QStringList{
                  QStringLiteral("/usr/bin/codesign|--verify|--deep|--strict|--verbose=2|") + app,
                  QStringLiteral("/usr/sbin/spctl|--assess|--type|execute|--verbose=2|") + app,
                  QStringLiteral("/usr/bin/xcrun|stapler|validate|") + app,
                  QStringLiteral("/usr/bin/plutil|-extract|CFBundleIdentifier|raw|-o|-|") + app + QStringLiteral("/Contents/Info.plist"),
                  QStringLiteral("/usr/bin/codesign|-dv|--verbose=4|") + app,
              }));
}

TEST(MacOSTrust, NativeGatesStopAtTheFirstFailure) {
    const struct {
        const char* name;
        std::optional<ProcessResult> spctl;
        QByteArray bundleId;
        QByteArray team;
        QString expected;
        size_t calls;
    } cases[] = {
        {"Gatekeeper refuses", ProcessResult::exited(3, "out", "rejected\n"), "com.tamvolabs.tamvo", "TEAM1",
         QStringLiteral("ProcessException: Command failed with exit 3: rejected\nout"), 2},
        {"another bundle", std::nullopt, "com.evil.app", "TEAM1",
         QStringLiteral("Bad state: CFBundleIdentifier mismatch: expected com.tamvolabs.tamvo, got com.evil.app"), 4},
        {"another team", std::nullopt, "com.tamvolabs.tamvo", "EVIL",
         QStringLiteral("Bad state: TeamIdentifier mismatch: expected TEAM1, got EVIL"), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcessRunner runner;
        const auto tools = acceptingTools(c.bundleId, c.team);
        const std::optional<ProcessResult> spctl = c.spctl;
        runner.setHandler([tools, spctl](const FakeProcessRunner::Call& call) {
            if (spctl && call.program == QStringLiteral("/usr/sbin/spctl")) return *spctl;
            return tools(call);
        });
        const QString error = errorOf([&] {
            test::await(verifyMacOSNativeGates(runner, QStringLiteral("/s/A.app"), QStringLiteral("com.tamvolabs.tamvo"),
                                               QStringLiteral("TEAM1")));
        });
        EXPECT_TRUE(error.startsWith(c.expected)) << error.toStdString();
        EXPECT_EQ(runner.calls().size(), c.calls);
    }
}

TEST(MacOSTrust, TeamIdentifierIsTheFirstWholeLine) {
    EXPECT_EQ(parseCodeSignTeamIdentifier(QStringLiteral("a=1\nTeamIdentifier= T1 \nTeamIdentifier=T2")), QStringLiteral("T1"));
    for (const QString& output : {QStringLiteral("no team here"), QStringLiteral(" TeamIdentifier=T1"),
                                  QStringLiteral("teamidentifier=T1"), QStringLiteral("TeamIdentifier=   ")}) {
        SCOPED_TRACE(output.toStdString());
        EXPECT_EQ(errorOf([&] { parseCodeSignTeamIdentifier(output); }),
                  QStringLiteral("Bad state: codesign output did not contain TeamIdentifier."));
    }
}

TEST(MacOSTrust, MountPointIsFoundFromTheLastLineUp) {
    const struct {
        QString output;
        QString expected;
    } cases[] = {
        {QStringLiteral("/dev/disk4\tGUID_partition_scheme\t\n/dev/disk4s1\tApple_HFS\t/Volumes/Example Update\n"),
         QStringLiteral("/Volumes/Example Update")},
        {QStringLiteral("/dev/disk4s1 mounted at /Volumes/Example  \n\n"), QStringLiteral("/Volumes/Example")},
        {QStringLiteral("a\t/Volumes/First\nlast line without a volume\n"), QStringLiteral("/Volumes/First")},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDmgMountPoint(c.output), c.expected);
    EXPECT_EQ(errorOf([] { parseDmgMountPoint(QStringLiteral("/dev/disk4\tnothing mounted\n")); }),
              QStringLiteral("Bad state: hdiutil attach output did not contain a mount point."));
}

TEST(MacOSTrust, PackageIdsComeFromExactlyNamedFilesAndDoubleQuotedAttributes) {
    EXPECT_EQ(collectTagAttributeValues(QStringLiteral("<pkg-info identifier=\"a\"/><pkg-info  x=\"1\" identifier=\"b\">"
                                                       "<pkg-info identifier='c'/><pkg-infox identifier=\"d\"/>"),
                                        QStringLiteral("pkg-info"), QStringLiteral("identifier")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    QTemporaryDir dir;
    test::writeBytes(dir.filePath(QStringLiteral("x/PackageInfo")), "<pkg-info identifier=\"com.a\"/>");
    test::writeBytes(dir.filePath(QStringLiteral("Distribution")), "<pkg-ref id=\"com.b\"/><pkg-ref id='com.q'/>");
    test::writeBytes(dir.filePath(QStringLiteral("y/packageinfo")), "<pkg-info identifier=\"com.c\"/>");
    EXPECT_EQ(collectPackageIds(dir.path()), (QSet<QString>{QStringLiteral("com.a"), QStringLiteral("com.b")}));
    EXPECT_TRUE(collectPackageIds(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(MacOSTrust, PkgVerificationExpandsChecksIdsAndAlwaysRemovesItsFolder) {
    const struct {
        const char* name;
        QStringList expected;
        bool expandFails;
        QString error;
    } cases[] = {
        {"all ids present", {QStringLiteral("com.a"), QStringLiteral("com.b")}, false, QString()},
        {"an id missing", {QStringLiteral("com.a"), QStringLiteral("com.z"), QStringLiteral("com.y")}, false,
         QStringLiteral("Bad state: Expanded PKG metadata did not contain expected package identifier com.z.")},
        {"expansion fails", {}, true, QStringLiteral("ProcessException: broken")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        const QString temporary = base.filePath(QStringLiteral("mirevo_pkg_expand_1"));
        FakeProcessRunner runner;
        const bool expandFails = c.expandFails;
        runner.setHandler([expandFails](const FakeProcessRunner::Call& call) {
            if (call.arguments.value(0) != QStringLiteral("--expand-full")) return ProcessResult::exited(0);
            if (expandFails) return ProcessResult::exited(1, "broken");
            test::writeBytes(call.arguments.value(2) + QStringLiteral("/Distribution"),
                             "<pkg-ref id=\"com.a\"/><pkg-ref id=\"com.b\"/>");
            return ProcessResult::exited(0);
        });
        const MacOSDistributionVerifier verifier(runner, [temporary] {
            QDir().mkpath(temporary);
            return temporary;
        });
        const QString error = errorOf([&] { test::await(verifier.verifyPkgInstaller(c.expected, QStringLiteral("/s/a.pkg"))); });
        EXPECT_TRUE(error.startsWith(c.error) && (c.error.isEmpty() == error.isEmpty())) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(temporary));
        ASSERT_EQ(runner.calls().size(), 4u);
        EXPECT_EQ(commandLine(runner.calls()[0]).join(QLatin1Char('|')), QStringLiteral("/usr/sbin/pkgutil|--check-signature|/s/a.pkg"));
        EXPECT_EQ(commandLine(runner.calls()[1]).join(QLatin1Char('|')), QStringLiteral("/usr/sbin/spctl|--assess|--type|install|--verbose=2|/s/a.pkg"));
        EXPECT_EQ(commandLine(runner.calls()[3]).join(QLatin1Char('|')),
                  QStringLiteral("/usr/sbin/pkgutil|--expand-full|/s/a.pkg|") + temporary + QStringLiteral("/expanded"));
    }
}

TEST(MacOSTrust, AMountedImageIsDetachedAfterAFailedAction) {
    FakeProcessRunner runner;
    runner.setHandler([](const FakeProcessRunner::Call& call) {
        if (call.arguments.value(0) == QStringLiteral("attach")) return ProcessResult::exited(0, "/dev/d1\tApple_HFS\t/Volumes/Tamvo\n");
        if (call.program == QStringLiteral("/usr/bin/ditto")) return ProcessResult::exited(2, {}, "copy failed");
        return ProcessResult::exited(0);
    });
    const MacOSDistributionVerifier verifier(runner);
    const QString error = errorOf([&] {
        std::function<QCoro::Task<QString>(MountedDmg)> copy = [&verifier](MountedDmg mounted) {
            return verifier.copyAppFromMountedDmg(QStringLiteral("Tamvo.app"), QStringLiteral("/stage"), mounted);
        };
        test::await(verifier.withMountedVerifiedDmg(QStringLiteral("/s/a.dmg"), true, copy));
    });
    EXPECT_EQ(error.section(QLatin1Char('\n'), 0, 0), QStringLiteral("ProcessException: copy failed"));
    EXPECT_EQ(commandLines(runner), (QStringList{
        QStringLiteral("/usr/sbin/spctl|--assess|--type|open|--context|context:primary-signature|--verbose=2|/s/a.dmg"),
        QStringLiteral("/usr/bin/hdiutil|attach|-readonly|-nobrowse|/s/a.dmg"),
        QStringLiteral("/usr/bin/ditto|/Volumes/Tamvo/Tamvo.app|/stage/Tamvo.app"),
        QStringLiteral("/usr/bin/hdiutil|detach|/Volumes/Tamvo"),
    }));

    FakeProcessRunner refusing;
    refusing.setHandler([](const FakeProcessRunner::Call&) { return ProcessResult::exited(1, "no"); });
    const MacOSDistributionVerifier unmountable(refusing);
    bool ran = false;
    std::function<QCoro::Task<QString>(MountedDmg)> action = [&ran](MountedDmg) -> QCoro::Task<QString> {
        ran = true;
        co_return QString();
    };
    EXPECT_NE(errorOf([&] { test::await(unmountable.withMountedVerifiedDmg(QStringLiteral("/s/a.dmg"), false, action)); }), QString());
    EXPECT_FALSE(ran);
    EXPECT_EQ(refusing.calls().size(), 1u);
}

TEST(MacOSTrust, AStagedAppMustBeARealDirectory) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("Real.app"));
    QDir().mkpath(real);
    QFile::link(real, dir.filePath(QStringLiteral("Link.app")));
    test::writeBytes(dir.filePath(QStringLiteral("File.app")), "x");
    EXPECT_EQ(errorOf([&] { rejectTopLevelMacOSAppSymlink(real); }), QString());
    EXPECT_EQ(errorOf([&] { rejectTopLevelMacOSAppSymlink(dir.filePath(QStringLiteral("Link.app"))); }),
              QStringLiteral("FormatException: Staged macOS app must be a real directory, not a symlink: ") + dir.filePath(QStringLiteral("Link.app")));
    for (const QString& name : {QStringLiteral("File.app"), QStringLiteral("Missing.app")}) {
        EXPECT_EQ(errorOf([&] { rejectTopLevelMacOSAppSymlink(dir.filePath(name)); }),
                  QStringLiteral("FormatException: Staged macOS app must be a directory: ") + dir.filePath(name));
    }
    EXPECT_EQ(currentInstallDirectory(QStringLiteral("/Applications/Tamvo.app/Contents/MacOS/tamvo")),
              QStringLiteral("/Applications/Tamvo.app"));
}

// The macOS ZIP route through the update client: ditto unpacks (here the fake does it), then the
// running bundle's identity and the staged bundle's gates decide. On this system the tools do not
// exist, and a client without them refuses the route.
class MacOSZipRouteTest : public ::testing::Test {
protected:
    MacOSZipRouteTest() : feed(feedDir.path()) {
        feed.writeIndex({feed.addRelease({.descriptorPatch = {{"platform", "macos"}, {"appName", "Tamvo.app"}},
                                          .itemPatch = {{"platform", "macos"}}})});
        // The archive holds "Tamvo Assistant/"; ditto's stand-in unpacks it as "Tamvo.app".
        runner.setHandler([this](const FakeProcessRunner::Call& call) {
            if (call.program == QStringLiteral("/usr/bin/ditto")) {
                SafeZipExtractor().extractNow(call.arguments[2], call.arguments[3], QStringLiteral("linux"));
                QDir(call.arguments[3]).rename(QStringLiteral("Tamvo Assistant"), QStringLiteral("Tamvo.app"));
                return ProcessResult::exited(0);
            }
            return acceptingTools(runningBundleId, "TEAM1")(call);
        });
    }

    UpdateClientOptions options(bool withTools) {
        UpdateClientOptions o;
        o.appArchiveUrl = feed.indexUrl();
        o.currentVersion = DesktopVersionInfo::fromParts(QStringLiteral("1.4.0"), QStringLiteral("57"));
        o.expectedPackageId = QStringLiteral("com.tamvolabs.tamvo");
        o.trustedKeys = feed.trustedKeys();
        o.platform = QStringLiteral("macos");
        o.temporaryParent = QDir(tempDir.path()).canonicalPath();
        o.urlPolicy = ReleaseUrlPolicy::anyScheme;  // a file: feed
        o.processRunner = withTools ? &runner : nullptr;
        o.runningExecutablePath = QStringLiteral("/Applications/Tamvo.app/Contents/MacOS/tamvo");
        return o;
    }

    QString stageOutcome(bool withTools) {
        UpdateClient client(options(withTools));
        auto checked = test::await(client.checkForUpdate());
        if (!checked) return QStringLiteral("none");
        return errorOf([&] { test::await(client.downloadVerifyAndStage(checked)); });
    }

    QTemporaryDir feedDir;
    QTemporaryDir tempDir;
    test::TestFeed feed;
    FakeProcessRunner runner;
    QByteArray runningBundleId = "com.tamvolabs.tamvo";
};

TEST_F(MacOSZipRouteTest, StagesAfterTheRunningBundleAndTheGatesAgree) {
    EXPECT_EQ(stageOutcome(true), QString());
    QStringList programs;
    for (const auto& call : runner.calls()) programs << call.program;
    EXPECT_EQ(programs, (QStringList{QStringLiteral("/usr/bin/ditto"), QStringLiteral("/usr/bin/plutil"),
                                     QStringLiteral("/usr/bin/codesign"), QStringLiteral("/usr/bin/codesign"),
                                     QStringLiteral("/usr/sbin/spctl"), QStringLiteral("/usr/bin/xcrun"),
                                     QStringLiteral("/usr/bin/plutil"), QStringLiteral("/usr/bin/codesign")}));
    EXPECT_EQ(runner.calls()[1].arguments.constLast(), QStringLiteral("/Applications/Tamvo.app/Contents/Info.plist"));
}

TEST_F(MacOSZipRouteTest, ARunningBundleOfAnotherIdentityRefusesTheStage) {
    runningBundleId = "com.other.app";
    EXPECT_EQ(stageOutcome(true), QStringLiteral("Bad state: Current macOS app bundle identity does not match the updater client."));
    EXPECT_TRUE(test::entriesWithPrefix(QDir(tempDir.path()).canonicalPath(), QStringLiteral("mirevo_stage_")).isEmpty());
}

TEST_F(MacOSZipRouteTest, WithoutTheToolsTheRouteIsUnavailable) {
    const QString error = stageOutcome(false);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unsupported operation: "))) << error.toStdString();
    EXPECT_TRUE(runner.calls().empty());
}

}  // namespace test_macos_trust_test
}  // namespace tamvo::update
