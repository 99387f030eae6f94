#include "clock/real_clock.h"
#include "clock/virtual_clock.h"
#include "os/fake/fake_process_runner.h"
#include "os/linux/process_runner.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tamvo::os {
namespace test_process_runner {

using namespace std::chrono_literals;
using Status = ProcessResult::Status;

TEST(LinuxProcessRunnerTest, RunsEchoAndCollectsItsOutput) {
    LinuxProcessRunner runner;
    const ProcessResult r = test::run(runner.run(QStringLiteral("/bin/echo"), {QStringLiteral("hello"), QStringLiteral("world")}));
    EXPECT_EQ(r.status, Status::Exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.standardOutput, QByteArray("hello world\n"));
    EXPECT_TRUE(r.standardError.isEmpty());
    EXPECT_TRUE(r.errorMessage.isEmpty());
}

TEST(LinuxProcessRunnerTest, ArgumentsReachTheChildUnparsed) {
    LinuxProcessRunner runner;
    const QStringList args = {QStringLiteral("a b"), QStringLiteral("$HOME"), QStringLiteral(";"),
                              QStringLiteral("|"), QStringLiteral("`id`"), QStringLiteral("*"), QString()};
    const ProcessResult r = test::run(runner.run(QStringLiteral("/usr/bin/printf"), QStringList{QStringLiteral("[%s]")} + args));
    EXPECT_EQ(r.standardOutput, QByteArray("[a b][$HOME][;][|][`id`][*][]"));
}

TEST(LinuxProcessRunnerTest, ReportsExitStatusAndStandardError) {
    LinuxProcessRunner runner;
    const ProcessResult r = test::run(runner.run(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo problem >&2; exit 3")}));
    EXPECT_EQ(r.status, Status::Exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.standardOutput, QByteArray("out\n"));
    EXPECT_EQ(r.standardError, QByteArray("problem\n"));
}

TEST(LinuxProcessRunnerTest, StandardInputIsEmpty) {
    LinuxProcessRunner runner;
    // cat would wait forever on an open input.
    const ProcessResult r = test::run(runner.run(QStringLiteral("/bin/cat"), {}));
    EXPECT_TRUE(r.succeeded());
    EXPECT_TRUE(r.standardOutput.isEmpty());
}

TEST(LinuxProcessRunnerTest, RefusesProgramsThatAreNotAbsolutePaths) {
    QTemporaryDir cwd;
    // A planted "echo" in the working folder must never be the one that runs.
    for (const QString& program : {QStringLiteral("echo"), QStringLiteral("./echo"), QStringLiteral("bin/echo"),
                                   QString(), QStringLiteral("~/echo")}) {
        SCOPED_TRACE(program.toStdString());
        LinuxProcessRunner runner;
        const ProcessResult r = test::run(runner.run(program, {QStringLiteral("x")}));
        EXPECT_EQ(r.status, Status::Refused);
        EXPECT_TRUE(r.errorMessage.contains(QStringLiteral("absolute"))) << r.errorMessage.toStdString();
        EXPECT_TRUE(r.standardOutput.isEmpty());
    }
}

TEST(LinuxProcessRunnerTest, MissingOrNonExecutableProgramFailsToStart) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("not-executable"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho hi\n");
    f.close();
    for (const QString& program : {QStringLiteral("/nonexistent/tamvo-program"), plain}) {
        SCOPED_TRACE(program.toStdString());
        LinuxProcessRunner runner;
        const ProcessResult r = test::run(runner.run(program, {}));
        EXPECT_EQ(r.status, Status::FailedToStart);
        EXPECT_FALSE(r.succeeded());
        EXPECT_TRUE(r.errorMessage.contains(program));
    }
}

TEST(LinuxProcessRunnerTest, ChildKilledBySignalIsReportedAsCrashed) {
    LinuxProcessRunner runner;
    const ProcessResult r = test::run(runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -TERM $$")}));
    EXPECT_EQ(r.status, Status::Crashed);
    EXPECT_FALSE(r.succeeded());
}

TEST(LinuxProcessRunnerTest, TimeoutOnTheVirtualClockKillsASleepingChild) {
    VirtualClock virtualClock;
    ScopedClock installed(virtualClock);
    LinuxProcessRunner runner;
    auto task = runner.run(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, 5s);
    // Let the child really start before time moves.
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(virtualClock.pendingCount(), 1u);
    virtualClock.advance(4999ms);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_FALSE(task.isReady());

    virtualClock.advance(1ms);
    const ProcessResult r = test::run(std::move(task));
    EXPECT_EQ(r.status, Status::TimedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_TRUE(r.errorMessage.contains(QStringLiteral("5000 ms")));
    EXPECT_EQ(virtualClock.pendingCount(), 0u);
}

TEST(LinuxProcessRunnerTest, ShortRealTimeoutKillsTheChildAndAFastChildBeatsIt) {
    RealClock real;
    ScopedClock installed(real);
    LinuxProcessRunner runner;
    const auto before = real.monotonic();
    const ProcessResult slow = test::run(runner.run(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, 50ms));
    EXPECT_EQ(slow.status, Status::TimedOut);
    EXPECT_LT(real.monotonic() - before, 60s);

    const ProcessResult fast = test::run(runner.run(QStringLiteral("/bin/echo"), {QStringLiteral("ok")}, 10s));
    EXPECT_EQ(fast.status, Status::Exited);
    EXPECT_EQ(fast.standardOutput, QByteArray("ok\n"));
}

TEST(FakeProcessRunnerTest, RecordsCallsAndAnswersInScriptedOrder) {
    FakeProcessRunner fake;
    fake.enqueue(ProcessResult::exited(0, "first"));
    fake.enqueue(ProcessResult::exited(2, {}, "second failed"));
    fake.setHandler([](const FakeProcessRunner::Call& call) {
        return ProcessResult::exited(0, call.arguments.join(QLatin1Char(',')).toUtf8());
    });

    const auto a = test::run(fake.run(QStringLiteral("/bin/chmod"), {QStringLiteral("755"), QStringLiteral("/p")}));
    const auto b = test::run(fake.run(QStringLiteral("/bin/chmod"), {QStringLiteral("644")}, 3s));
    const auto c = test::run(fake.run(QStringLiteral("/bin/x"), {QStringLiteral("p"), QStringLiteral("q")}));
    const auto refused = test::run(fake.run(QStringLiteral("chmod"), {}));

    EXPECT_EQ(a.standardOutput, QByteArray("first"));
    EXPECT_EQ(b.exitCode, 2);
    EXPECT_EQ(b.standardError, QByteArray("second failed"));
    EXPECT_EQ(c.standardOutput, QByteArray("p,q"));
    EXPECT_EQ(refused.status, Status::Refused);

    ASSERT_EQ(fake.calls().size(), 3u);
    EXPECT_EQ(fake.calls()[0].arguments, (QStringList{QStringLiteral("755"), QStringLiteral("/p")}));
    EXPECT_EQ(fake.calls()[1].timeout, 3s);
    EXPECT_EQ(fake.calls()[2].program, QStringLiteral("/bin/x"));
}

TEST(FakeProcessRunnerTest, UnscriptedCallFailsToStart) {
    FakeProcessRunner fake;
    const auto r = test::run(fake.run(QStringLiteral("/bin/true"), {}));
    EXPECT_EQ(r.status, Status::FailedToStart);
    EXPECT_EQ(fake.calls().size(), 1u);
}

}  // namespace
}  // namespace tamvo::os
