#include "log_capture.h"
#include "os/log_file.h"
#include "os/standard_dirs.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::os {
namespace test_standard_dirs {

// Sets or clears environment variables for one scope and puts the old values back.
class EnvGuard {
public:
    void set(const char* name, const std::optional<QString>& value) {
        if (!_saved.count(name)) {
            const char* old = std::getenv(name);
            _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value->toUtf8().constData(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvGuard() {
        for (const auto& [name, value] : _saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> _saved;
};

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

struct DirsCase {
    const char* name;
    std::optional<QString> state, data, config, documents;
    QString logDir, appSupportDir, configDir, documentsDir;  // "~" stands for HOME
};

TEST(StandardDirsTest, MapsXdgFoldersWithAndWithoutVariables) {
    QTemporaryDir home;
    const QString h = home.path();
    const std::vector<DirsCase> cases = {
        {"unset", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "~/.local/state/TamvoAssistant", "~/.local/share/TamvoAssistant", "~/.config/TamvoAssistant", "~/Documents"},
        {"set", QStringLiteral("/x/state"), QStringLiteral("/x/data"), QStringLiteral("/x/conf/"),
         QStringLiteral("/x/docs"),
         "/x/state/TamvoAssistant", "/x/data/TamvoAssistant", "/x/conf/TamvoAssistant", "/x/docs"},
        {"empty", QString(), QString(), QString(), QString(),
         "~/.local/state/TamvoAssistant", "~/.local/share/TamvoAssistant", "~/.config/TamvoAssistant", "~/Documents"},
        {"relative is ignored", QStringLiteral("rel/state"), QStringLiteral("rel/data"), QStringLiteral("rel/conf"),
         QStringLiteral("rel/docs"),
         "~/.local/state/TamvoAssistant", "~/.local/share/TamvoAssistant", "~/.config/TamvoAssistant", "~/Documents"},
    };
    for (const DirsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard env;
        env.set("HOME", h);
        env.set("XDG_STATE_HOME", c.state);
        env.set("XDG_DATA_HOME", c.data);
        env.set("XDG_CONFIG_HOME", c.config);
        env.set("XDG_DOCUMENTS_DIR", c.documents);
        auto expand = [&](QString p) { return p.replace(QStringLiteral("~"), h); };
        EXPECT_EQ(StandardDirs::logDir(), expand(c.logDir));
        EXPECT_EQ(StandardDirs::appSupportDir(), expand(c.appSupportDir));
        EXPECT_EQ(StandardDirs::configDir(), expand(c.configDir));
        EXPECT_EQ(StandardDirs::documentsDir(), expand(c.documentsDir));
    }
}

TEST(StandardDirsTest, WithoutHomeTheFoldersLieUnderTheWorkingDirectory) {
    EnvGuard env;
    env.set("HOME", std::nullopt);
    env.set("XDG_STATE_HOME", std::nullopt);
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(StandardDirs::logDir(), QStringLiteral("./.local/state/TamvoAssistant"));
    EXPECT_EQ(StandardDirs::appSupportDir(), QStringLiteral("./.local/share/TamvoAssistant"));
    EXPECT_EQ(StandardDirs::configDir(), QStringLiteral("./.config/TamvoAssistant"));
    EXPECT_EQ(LogFile::desktopLogPath(), QStringLiteral("./.local/state/TamvoAssistant/desktop.log"));
}

TEST(StandardDirsTest, TheLogFileIsCreatedForItsOwnerOnly) {
    QTemporaryDir dir;
    const mode_t oldMask = umask(0);  // the mode must not depend on a strict umask
    const QString path = dir.filePath(QStringLiteral("desktop.log"));
    const bool written = LogFile::append(path, "line\n");
    umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(StandardDirsTest, DocumentsFollowUserDirsFile) {
    QTemporaryDir home;
    EnvGuard env;
    env.set("HOME", home.path());
    env.set("XDG_CONFIG_HOME", home.path() + QStringLiteral("/.config"));
    env.set("XDG_DOCUMENTS_DIR", std::nullopt);
    QDir().mkpath(home.path() + QStringLiteral("/.config"));
    QDir().mkpath(home.path() + QStringLiteral("/Dokumente"));
    QFile f(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    f.close();
    EXPECT_EQ(StandardDirs::documentsDir(), home.path() + QStringLiteral("/Dokumente"));
}

class PrivateTempDirTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;
    EnvGuard env;
    QString expected() const { return runtime.path() + QStringLiteral("/TamvoAssistant"); }
    void SetUp() override { env.set("XDG_RUNTIME_DIR", runtime.path()); }
};

TEST_F(PrivateTempDirTest, CreatedUnderRuntimeDirWithMode0700) {
    const mode_t oldMask = umask(0);  // the folder must not depend on a lax umask
    const QString dir = StandardDirs::privateTempDir();
    umask(oldMask);
    EXPECT_EQ(dir, expected());
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(StandardDirs::privateTempDir(), dir);  // reused on the next call
}

TEST_F(PrivateTempDirTest, FallsBackToSystemTempWithTheUserIdInTheName) {
    QTemporaryDir tmp;
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    env.set("TMPDIR", tmp.path());
    const QString dir = StandardDirs::privateTempDir();
    EXPECT_EQ(dir, tmp.path() + QStringLiteral("/TamvoAssistant-") + QString::number(geteuid()));
    EXPECT_EQ(modeOf(dir), 0700u);

    // A runtime folder that does not exist is not used either.
    env.set("XDG_RUNTIME_DIR", runtime.path() + QStringLiteral("/missing"));
    EXPECT_EQ(StandardDirs::privateTempDir(), dir);
}

TEST_F(PrivateTempDirTest, RefusesAFolderOpenToOthers) {
    for (const mode_t mode : {0755u, 0770u, 0701u, 0707u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(mkdir(QFile::encodeName(expected()).constData(), 0700), 0);
        ASSERT_EQ(chmod(QFile::encodeName(expected()).constData(), mode), 0);
        test::LogCapture log;
        EXPECT_EQ(StandardDirs::privateTempDir(), QString());
        EXPECT_TRUE(log.contains(QStringLiteral("open to other users")));
        // Refused, not repaired behind the owner's back.
        EXPECT_EQ(modeOf(expected()), mode);
        ASSERT_EQ(rmdir(QFile::encodeName(expected()).constData()), 0);
    }
}

TEST_F(PrivateTempDirTest, RefusesAFolderOwnedBySomeoneElse) {
    if (geteuid() != 0 && !test::inOwnNamespace()) {
        const test::NamespaceRun run = test::runCurrentTestInOwnNamespace();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    // A folder of another user's in the place of ours: the superuser hands one over; anyone else
    // runs the test again in a namespace of its own, where one of the system's folders, which shows
    // there as nobody's, is bound over the place.
    ASSERT_EQ(mkdir(QFile::encodeName(expected()).constData(), 0700), 0);
    std::optional<test::BindMount> usr;
    if (test::inOwnNamespace()) {
        usr.emplace(QStringLiteral("/usr"), expected());
        ASSERT_EQ(usr->error(), QString());
    } else {
        ASSERT_EQ(chown(QFile::encodeName(expected()).constData(), 65534, 65534), 0);
    }
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(expected()).constData(), &st), 0);
    ASSERT_NE(st.st_uid, geteuid());
    test::LogCapture log;
    EXPECT_EQ(StandardDirs::privateTempDir(), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("another user")));
}

TEST_F(PrivateTempDirTest, RefusesASymlinkOrAFileInItsPlace) {
    QTemporaryDir elsewhere;
    ASSERT_EQ(chmod(QFile::encodeName(elsewhere.path()).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(elsewhere.path(), expected()));
    EXPECT_EQ(StandardDirs::privateTempDir(), QString());
    ASSERT_TRUE(QFile::remove(expected()));

    QFile file(expected());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(StandardDirs::privateTempDir(), QString());
}

TEST(StandardDirsTest, EnsureDirCreatesParentsAndAPrivateLeaf) {
    QTemporaryDir root;
    const QString leaf = root.path() + QStringLiteral("/a/b/TamvoAssistant");
    EXPECT_TRUE(StandardDirs::ensureDir(leaf));
    EXPECT_TRUE(QFileInfo(leaf).isDir());
    EXPECT_EQ(modeOf(leaf), 0700u);
    EXPECT_TRUE(StandardDirs::ensureDir(leaf));  // already there

    QFile blocker(root.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(StandardDirs::ensureDir(root.path() + QStringLiteral("/file")));
    EXPECT_FALSE(StandardDirs::ensureDir(root.path() + QStringLiteral("/file/sub")));
}

}  // namespace
}  // namespace tamvo::os
