// A swap cut short at any moment leaves the next start through the desktop's launcher running the
// old or the new version, and a copy a killed install left half made goes at the next start.
#include "installer/folder_swap_installer.h"

#include "await_task.h"
#include "client/update_client.h"
#include "installer/swap_journal.h"
#include "test_feed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace swap_launcher_test {

// The process "ends" here: nothing after it runs.
struct ProcessEnded {};

const QString kTransaction = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// The app folder's program: says which version it is and what it was given.
QByteArray program() { return "#!/bin/sh\nprintf '%s %s' \"$(cat \"$(dirname \"$0\")/VERSION\")\" \"$*\"\n"; }

class SwapLauncherTest : public ::testing::Test {
protected:
    SwapLauncherTest() : feed(feedDir.path()) {
        root = QDir(rootDir.path()).canonicalPath();
        install = root + QStringLiteral("/opt/Tamvo Assistant");
        data = root + QStringLiteral("/data/TamvoAssistant");
        journals = data + QStringLiteral("/install-journals");
        test::writeBytes(install + QStringLiteral("/VERSION"), "1.4.0\n");
        writeProgram(install + QStringLiteral("/tamvo-app"));
        // The launcher as the app places it: in the data folder, beside the journals.
        launcher = FolderSwapInstaller::placeLauncher(QStringLiteral(TAMVO_LAUNCH_PATH), data).value_or(QString());
    }

    static void writeProgram(const QString& path) {
        test::writeBytes(path, program());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The release 1.5.0, staged; its folder's program is a real one too.
    std::shared_ptr<UpdateStageResult> stage() {
        feed.writeIndex({feed.addRelease({.buildNumber = std::nullopt})});
        client = std::make_unique<UpdateClient>(
            feed.clientOptions(root, DesktopVersionInfo::fromParts(QStringLiteral("1.4.0"), std::nullopt)));
        auto checked = test::await(client->checkForUpdate());
        return test::await(client->downloadVerifyAndStage(checked));
    }

    os::InstallRequest requestFor(const UpdateStageResult& staged) const {
        return {staged.stagingPath, staged.descriptor.packageId(), staged.descriptor.artifact().sha256,
                staged.stageProvenanceSha256, kTransaction};
    }

    // Starts the app as the desktop entry does: the launcher, the app's program, an argument.
    QString startThroughTheLauncher() const {
        QProcess process;
        process.start(launcher, {install + QStringLiteral("/tamvo-app"), QStringLiteral("tamvo://open")});
        if (!process.waitForFinished(30000)) return QStringLiteral("<did not end>");
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    }

    QStringList besideInstall() const {
        return QDir(root + QStringLiteral("/opt")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    int journalState() const {
        const auto journal = swap::readJournalFile(swap::journalPath(QFile::encodeName(journals).toStdString(),
                                                                     kTransaction.toStdString()));
        return journal ? journal->state : -1;
    }

    QTemporaryDir feedDir;
    QTemporaryDir rootDir;
    test::TestFeed feed;
    QString root;
    QString install;
    QString data;
    QString journals;
    QString launcher;
    std::unique_ptr<UpdateClient> client;
};

TEST_F(SwapLauncherTest, TheLauncherIsPlacedOnceAndReplacedWhenItChanges) {
    ASSERT_FALSE(launcher.isEmpty());
    EXPECT_EQ(launcher, data + QStringLiteral("/tamvo-launch"));
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());
    const QDateTime placed = QFileInfo(launcher).lastModified();
    EXPECT_EQ(FolderSwapInstaller::placeLauncher(QStringLiteral(TAMVO_LAUNCH_PATH), data), launcher);
    EXPECT_EQ(QFileInfo(launcher).lastModified(), placed) << "an equal launcher is left alone";
    test::writeBytes(launcher, "stale");
    EXPECT_EQ(FolderSwapInstaller::placeLauncher(QStringLiteral(TAMVO_LAUNCH_PATH), data), launcher);
    EXPECT_EQ(test::readBytes(launcher), test::readBytes(QStringLiteral(TAMVO_LAUNCH_PATH)));
    EXPECT_EQ(FolderSwapInstaller::placeLauncher(root + QStringLiteral("/missing"), data), std::nullopt);
}

TEST_F(SwapLauncherTest, AStartWithNothingToSettleRunsTheAppWithItsArguments) {
    EXPECT_EQ(startThroughTheLauncher(), QStringLiteral("1.4.0 tamvo://open"));
    EXPECT_EQ(besideInstall(), QStringList{QStringLiteral("Tamvo Assistant")});
}

// Killed between the two renames, no app folder is in place: the launcher, outside it, puts the
// old one back before it starts anything.
TEST_F(SwapLauncherTest, AfterAKillBetweenTheRenamesTheLauncherStartsTheOldVersion) {
    const auto staged = stage();
    EXPECT_THROW(FolderSwapInstaller::installNow(requestFor(*staged), install, journals, [] { throw ProcessEnded{}; }),
                 ProcessEnded);
    ASSERT_FALSE(QFileInfo::exists(install));

    EXPECT_EQ(startThroughTheLauncher(), QStringLiteral("1.4.0 tamvo://open"));
    EXPECT_EQ(besideInstall(), QStringList{QStringLiteral("Tamvo Assistant")});
    EXPECT_EQ(journalState(), swap::state::rolledBack);
}

// Killed after the second rename but before the journal said so: the new version is in place.
TEST_F(SwapLauncherTest, AfterAKillBeforeTheJournalsLastWordTheLauncherStartsTheNewVersion) {
    const auto staged = stage();
    FolderSwapInstaller::installNow(requestFor(*staged), install, journals);
    // The journal as it stood before its last write.
    auto journal = swap::readJournalFile(swap::journalPath(QFile::encodeName(journals).toStdString(), kTransaction.toStdString()));
    ASSERT_TRUE(journal);
    journal->state = swap::state::prepared;
    journal->resultCode = swap::result::none;
    swap::writeJournal(QFile::encodeName(journals).toStdString(), *journal);
    writeProgram(install + QStringLiteral("/tamvo-app"));  // the test release's program only exits

    EXPECT_EQ(startThroughTheLauncher(), QStringLiteral("1.5.0 tamvo://open"));
    EXPECT_EQ(journalState(), swap::state::commitAccepted);
    EXPECT_EQ(besideInstall(), (QStringList{QStringLiteral("Tamvo Assistant"),
                                            QStringLiteral("Tamvo Assistant.previous-") + kTransaction}));
}

// A copy killed half way has no journal yet; nothing will ever use it.
TEST_F(SwapLauncherTest, ACopyAKilledInstallLeftHalfMadeIsRemovedAtTheNextStart) {
    const QString halfMade = install + QStringLiteral(".incoming-1b4e28ba-2fa1-41d2-883f-0016d3cca427");
    test::writeBytes(halfMade + QStringLiteral("/lib/part"), "cut off");
    // Not a copy of ours: another name, or not a transaction id.
    test::writeBytes(install + QStringLiteral(".incoming-notes/keep"), "x");
    test::writeBytes(root + QStringLiteral("/opt/Other.incoming-1b4e28ba-2fa1-41d2-883f-0016d3cca427/keep"), "x");

    EXPECT_EQ(startThroughTheLauncher(), QStringLiteral("1.4.0 tamvo://open"));
    EXPECT_FALSE(QFileInfo::exists(halfMade));
    EXPECT_EQ(besideInstall(), (QStringList{QStringLiteral("Other.incoming-1b4e28ba-2fa1-41d2-883f-0016d3cca427"),
                                            QStringLiteral("Tamvo Assistant"), QStringLiteral("Tamvo Assistant.incoming-notes")}));

    // A start from the folder itself does the same.
    test::writeBytes(halfMade + QStringLiteral("/lib/part"), "cut off again");
    EXPECT_EQ(FolderSwapInstaller::settleInterruptedSwaps(journals, install), 0);
    EXPECT_FALSE(QFileInfo::exists(halfMade));
}

// While an install holds the lock (its copy or swap under way), a start settles nothing: the copy
// beside the folder is that install's, not one cut short.
TEST_F(SwapLauncherTest, ASwapInProgressIsNotTakenForOneCutShort) {
    const QString copying = install + QStringLiteral(".incoming-") + kTransaction;
    test::writeBytes(copying + QStringLiteral("/lib/part"), "being copied");
    {
        const auto held = swap::SwapLock::acquire(QFile::encodeName(journals).toStdString(), std::chrono::seconds(1));
        ASSERT_TRUE(held);
        EXPECT_EQ(FolderSwapInstaller::settleInterruptedSwaps(journals, install), 0);
        EXPECT_TRUE(QFileInfo::exists(copying));
    }
    EXPECT_EQ(FolderSwapInstaller::settleInterruptedSwaps(journals, install), 0);
    EXPECT_FALSE(QFileInfo::exists(copying));
}

TEST(SwapJournalTest, OnlyLowerCaseUuidsNameTransactions) {
    const struct {
        const char* id;
        bool valid;
    } cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {"0f8fad5b-d9cb-669f-a165-70867728950e", false},  // version 6
        {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // variant c
        {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
        {"0f8fad5b-d9cb-469f-a165-7086772895/e", false},
        {"../../../../../etc/passwd-xxxxxxxxxxx", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(swap::isTransactionId(c.id), c.valid) << c.id;
}

}  // namespace swap_launcher_test
}  // namespace tamvo::update
