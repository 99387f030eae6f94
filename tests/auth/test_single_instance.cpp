#include "auth_test_server.h"
#include "single_instance.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

using tamvo::SingleInstance;
using Request = tamvo::SingleInstance::Request;

namespace test_single_instance {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("instance.sock"));
    }

    void watch(SingleInstance& running) {
        QObject::connect(&running, &SingleInstance::reopenRequested, [this] { ++reopens; });
        QObject::connect(&running, &SingleInstance::urlReceived, [this](const QUrl& url) { urls.append(url); });
        QObject::connect(&running, &SingleInstance::requestRefused, [this](const QString& why) { refusals.append(why); });
    }

    // What a peer that does not follow the protocol would send.
    void sendRaw(const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }

    QTemporaryDir dir;
    QString path;
    int reopens = 0;
    QList<QUrl> urls;
    QStringList refusals;
};

}  // namespace
using namespace test_single_instance;

TEST(SingleInstanceRequests, ArgumentsBecomeAReopenOrATamvoUrl) {
    const QUrl callback(QStringLiteral("tamvo://auth/callback?state=abc"));
    EXPECT_EQ(SingleInstance::requestFromArguments({}), Request{});
    EXPECT_EQ(SingleInstance::requestFromArguments({QStringLiteral("--verbose")}), Request{});
    EXPECT_EQ(SingleInstance::requestFromArguments({QStringLiteral("https://x.test/?state=abc")}), Request{});
    EXPECT_EQ(SingleInstance::requestFromArguments({callback.toString()}), (Request{Request::Kind::openUrl, callback}));
}

TEST(SingleInstanceRequests, OnlyReopenAndTamvoUrlsDecode) {
    const QUrl callback(QStringLiteral("tamvo://auth/callback?state=a%26b"));
    for (const Request& request : {Request{}, Request{Request::Kind::openUrl, callback}})
        EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(request)), request);
    const QByteArray refused[] = {
        "", "reopen now\n", "REOPEN\n", "open-url https://evil.test/\n", "open-url file:///etc/passwd\n",
        "open-url tamvo://x y\n", "open-url \n", "open https://x\n",
    };
    for (const QByteArray& line : refused) EXPECT_FALSE(SingleInstance::decode(line)) << line.toStdString();
}

TEST_F(SingleInstanceTest, ForwardsReopenAndTamvoUrlsToTheRunningInstance) {
    SingleInstance running(path);
    watch(running);
    ASSERT_TRUE(running.listen());

    EXPECT_TRUE(SingleInstance::sendToRunning(path, Request{}));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return reopens == 1; }));
    const QUrl callback(QStringLiteral("tamvo://auth/callback?state=s-1"));
    EXPECT_TRUE(SingleInstance::sendToRunning(path, Request{Request::Kind::openUrl, callback}));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return urls.size() == 1; }));
    EXPECT_EQ(urls.front(), callback);
}

TEST_F(SingleInstanceTest, RefusesAnythingButReopenAndTamvoUrls) {
    SingleInstance running(path);
    watch(running);
    ASSERT_TRUE(running.listen());

    sendRaw("open-url https://evil.test/?state=s\n");
    sendRaw("open-url file:///home/user/.ssh/id_rsa\n");
    sendRaw("setSessionToken abc\n");
    sendRaw(QByteArray(SingleInstance::kMaxRequestBytes + 10, 'x'));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return refusals.size() == 4; }));
    tamvo::test::settle(50);
    EXPECT_EQ(reopens, 0);
    EXPECT_TRUE(urls.isEmpty());
}

TEST_F(SingleInstanceTest, TheSocketIsPrivateToTheUser) {
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(SingleInstanceTest, ASecondInstanceDefersAndAStaleSocketIsReplaced) {
    {
        SingleInstance first(path);
        ASSERT_TRUE(first.listen());
        SingleInstance second(path);
        EXPECT_FALSE(second.listen());
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    // A crash leaves the file behind with nobody listening.
    QLocalServer leftover;
    leftover.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(leftover.listen(path));
    leftover.close();
    QFile stale(path);
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    SingleInstance revived(path);
    EXPECT_TRUE(revived.listen());
    EXPECT_TRUE(SingleInstance::sendToRunning(path, Request{}));
}

TEST_F(SingleInstanceTest, TheRunningInstanceHoldsTheLockAndACrashedHoldersLockIsTakenOver) {
    const QString lockPath = SingleInstance::lockPathFor(path);
    EXPECT_EQ(lockPath, dir.filePath(QStringLiteral("instance.lock")));
    {
        SingleInstance first(path);
        ASSERT_TRUE(first.listen());
        QLockFile other(lockPath);
        EXPECT_FALSE(other.tryLock(0)) << "the running instance holds the lock";
        // Even with its socket gone, nobody else becomes the running instance while it lives.
        QFile::remove(path);
        SingleInstance second(path);
        EXPECT_FALSE(second.listen());
    }
    // A lock left by a process that is gone.
    {
        QFile stale(lockPath);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("999999999\nTamvoAssistant\n\n");
    }
    SingleInstance revived(path);
    EXPECT_TRUE(revived.listen());
}

// The launch takes the lock ahead, beside the toolkit's start, and hands it in.
TEST_F(SingleInstanceTest, ALockTakenAheadIsHeldByTheInstanceThatAdoptsIt) {
    std::unique_ptr<QLockFile> ahead = SingleInstance::takeLock(path);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(SingleInstance::takeLock(path), nullptr) << "one holder at a time";
    {
        SingleInstance first(path);
        first.adoptLock(std::move(ahead));
        ASSERT_TRUE(first.listen());
        EXPECT_TRUE(SingleInstance::sendToRunning(path, Request{}));
        EXPECT_EQ(SingleInstance::takeLock(path), nullptr) << "the running instance holds it";
        // A second launch found the lock taken: it has none to hand in and does not run.
        SingleInstance second(path);
        second.adoptLock(SingleInstance::takeLock(path));
        EXPECT_FALSE(second.listen());
    }
    EXPECT_NE(SingleInstance::takeLock(path), nullptr) << "released with the instance";
}

// The running launch holds the lock from its start and opens its socket a little later.
TEST_F(SingleInstanceTest, ASecondLaunchWaitsForTheSocketOfTheLaunchHoldingTheLock) {
    SingleInstance first(path);
    watch(first);
    first.adoptLock(SingleInstance::takeLock(path));
    ASSERT_TRUE(first.holdsLock());
    EXPECT_FALSE(QFileInfo::exists(path));
    bool listened = false;
    QTimer::singleShot(150, &first, [&first, &listened] { listened = first.listen(); });
    EXPECT_TRUE(SingleInstance::sendToRunning(path, Request{}));
    EXPECT_TRUE(listened);
    ASSERT_TRUE(tamvo::test::waitFor([&] { return reopens == 1; }));
    // Listening again keeps the socket it has.
    EXPECT_TRUE(first.listen());
    EXPECT_TRUE(SingleInstance::sendToRunning(path, Request{}));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return reopens == 2; }));

    SingleInstance second(path);
    second.adoptLock(SingleInstance::takeLock(path));
    EXPECT_FALSE(second.holdsLock());
}

TEST_F(SingleInstanceTest, OfLaunchesAtTheSameMomentExactlyOneRuns) {
    for (int round = 0; round < 3; ++round) {
        const QString go = dir.filePath(QStringLiteral("go-%1").arg(round));
        std::vector<std::unique_ptr<QProcess>> launches;
        for (int i = 0; i < 2; ++i) {
            auto launch = std::make_unique<QProcess>();
            launch->start(QStringLiteral(TAMVO_SINGLE_INSTANCE_RACE), {path, go});
            ASSERT_TRUE(launch->waitForStarted());
            launches.push_back(std::move(launch));
        }
        QFile start(go);
        ASSERT_TRUE(start.open(QIODevice::WriteOnly));
        start.close();
        QStringList outcomes;
        for (auto& launch : launches) {
            ASSERT_TRUE(launch->waitForFinished(30000));
            outcomes << QString::fromUtf8(launch->readAllStandardOutput()).trimmed();
        }
        outcomes.sort();
        EXPECT_EQ(outcomes, (QStringList{QStringLiteral("forwarded"), QStringLiteral("running\nreopened")}))
            << "round " << round;
    }
}

TEST(SingleInstanceDefaults, TheDefaultSocketLivesInThePrivateRuntimeFolder) {
    const QString path = SingleInstance::defaultSocketPath();
    ASSERT_FALSE(path.isEmpty());
    const QFileInfo folder(QFileInfo(path).absolutePath());
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                      QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(SingleInstance::sendToRunning(path, Request{}));
}
