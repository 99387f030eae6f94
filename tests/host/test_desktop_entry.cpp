#include "desktop_entry.h"

#include "clock/virtual_clock.h"
#include "os/fake/fake_process_runner.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_desktop_entry {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DesktopEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(DesktopEntry::desktopFilePath());
        QFile::remove(DesktopEntry::iconPath());
    }
    void TearDown() override { SetUp(); }

    VirtualClock clock;
    ScopedClock scoped{clock};
    os::FakeProcessRunner runner;
};

TEST(DesktopEntryExec, ArgumentsAreQuotedAndEscapedAsTheFormatAsks) {
    struct Case {
        QString argument;
        QString written;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("/opt/tamvo/TamvoAssistant"), QStringLiteral("/opt/tamvo/TamvoAssistant")},
        {QStringLiteral("/home/a b/TamvoAssistant"), QStringLiteral("\"/home/a b/TamvoAssistant\"")},
        {QStringLiteral("/x/100%/T"), QStringLiteral("/x/100%%/T")},
        // In quotes "$" gets a backslash, and the file writes every backslash twice.
        {QStringLiteral("/x/$HOME/T"), QStringLiteral("\"/x/\\\\$HOME/T\"")},
        {QStringLiteral("/x/a\\b"), QStringLiteral("\"/x/a\\\\\\\\b\"")},
        {QStringLiteral("/x/it's"), QStringLiteral("\"/x/it's\"")},
        {QStringLiteral("/x/say \"hi\""), QStringLiteral("\"/x/say \\\\\"hi\\\\\"\"")},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopEntry::execArgument(c.argument), c.written) << c.argument.toStdString();
}

TEST(DesktopEntryContents, NamesThisExecutableAndHandlesTheScheme) {
    const std::optional<QByteArray> entry = DesktopEntry::contents(QStringLiteral("/opt/tamvo/TamvoAssistant"));
    ASSERT_TRUE(entry);
    const QList<QByteArray> lines = entry->split('\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Exec=/opt/tamvo/TamvoAssistant %u"));
    EXPECT_TRUE(lines.contains("MimeType=x-scheme-handler/tamvo;"));
    EXPECT_TRUE(lines.contains("Icon=com.tamvolabs.tamvo"));
    EXPECT_TRUE(lines.contains("Name=Tamvo Assistant"));
    EXPECT_TRUE(DesktopEntry::icon().startsWith("<svg"));

    for (const QString& refused : {QStringLiteral("TamvoAssistant"), QStringLiteral("bin/TamvoAssistant"),
                                   QStringLiteral("/x/new\nline/TamvoAssistant"), QString()})
        EXPECT_FALSE(DesktopEntry::contents(refused)) << refused.toStdString();
}

// An installed folder's copy starts through its launcher, outside the folder an update swaps,
// which is handed the app's program (and the desktop's URL).
TEST(DesktopEntryContents, AnInstalledAppStartsThroughItsLauncher) {
    const std::optional<QByteArray> entry = DesktopEntry::contents(
        QStringList{QStringLiteral("/home/u/.local/share/TamvoAssistant/tamvo-launch"), QStringLiteral("/home/u/Apps/Tamvo Assistant/TamvoAssistant")});
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->split('\n').contains(
        "Exec=/home/u/.local/share/TamvoAssistant/tamvo-launch \"/home/u/Apps/Tamvo Assistant/TamvoAssistant\" %u"))
        << entry->toStdString();
    EXPECT_FALSE(DesktopEntry::contents(QStringList{QStringLiteral("/l/tamvo-launch"), QStringLiteral("/x/new\nline/T")}));
    EXPECT_FALSE(DesktopEntry::contents(QStringList{QStringLiteral("tamvo-launch"), QStringLiteral("/x/T")}));
    EXPECT_FALSE(DesktopEntry::contents(QStringList{}));
}

TEST(DesktopEntryIdentity, TheDesktopFileNameIsTheAppsIdentity) {
    DesktopEntry::applyIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.tamvolabs.tamvo"));
}

TEST_F(DesktopEntryTest, TheFilesGoToTheUsersDataFolderOnceAndAgainWhenTheAppMoved) {
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    EXPECT_EQ(DesktopEntry::desktopFilePath(), home + QStringLiteral("/applications/com.tamvolabs.tamvo.desktop"));
    EXPECT_EQ(DesktopEntry::iconPath(), home + QStringLiteral("/icons/hicolor/scalable/apps/com.tamvolabs.tamvo.svg"));

    EXPECT_TRUE(DesktopEntry::installFiles(QStringLiteral("/opt/tamvo/TamvoAssistant")));
    EXPECT_EQ(readFile(DesktopEntry::desktopFilePath()), *DesktopEntry::contents(QStringLiteral("/opt/tamvo/TamvoAssistant")));
    EXPECT_EQ(readFile(DesktopEntry::iconPath()), DesktopEntry::icon());
    EXPECT_FALSE(DesktopEntry::installFiles(QStringLiteral("/opt/tamvo/TamvoAssistant"))) << "nothing changed";

    EXPECT_TRUE(DesktopEntry::installFiles(QStringLiteral("/srv/other place/TamvoAssistant")));
    EXPECT_TRUE(readFile(DesktopEntry::desktopFilePath()).contains("Exec=\"/srv/other place/TamvoAssistant\" %u"));

    EXPECT_FALSE(DesktopEntry::installFiles(QStringLiteral("relative/TamvoAssistant")));
    EXPECT_TRUE(readFile(DesktopEntry::desktopFilePath()).contains("other place")) << "a refused path writes nothing";
}

TEST_F(DesktopEntryTest, TheSchemeIsRegisteredThroughXdgMimeOnlyWhenTheFilesAreNew) {
    runner.enqueue(os::ProcessResult::exited(0));
    test::run(DesktopEntry::installForUser(runner, QStringLiteral("/opt/tamvo/TamvoAssistant")));
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0].program, QStringLiteral("/usr/bin/xdg-mime"));
    EXPECT_EQ(runner.calls()[0].arguments,
              (QStringList{"default", "com.tamvolabs.tamvo.desktop", "x-scheme-handler/tamvo"}));
    EXPECT_GT(runner.calls()[0].timeout, Millis::zero());

    test::run(DesktopEntry::installForUser(runner, QStringLiteral("/opt/tamvo/TamvoAssistant")));
    EXPECT_EQ(runner.calls().size(), 1u) << "a later start with the same files registers nothing";

    runner.enqueue(os::ProcessResult::exited(2));
    EXPECT_FALSE(test::run(DesktopEntry::registerScheme(runner)));
    runner.enqueue(os::ProcessResult::exited(0));
    EXPECT_TRUE(test::run(DesktopEntry::registerScheme(runner)));
}

}  // namespace test_desktop_entry
}  // namespace tamvo
