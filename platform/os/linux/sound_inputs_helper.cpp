#include "os/linux/sound_inputs_helper.h"

#include "os/linux/sound_server_inputs.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tamvo::os {

namespace {

// The helper's whole answer ("<count>\n"), or nothing when it gave none within `timeout`.
std::optional<QByteArray> readAnswer(int fd, std::chrono::milliseconds timeout) {
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
    QByteArray answer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[64];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return answer;
        answer.append(chunk, got);
        if (answer.size() > 64) return std::nullopt;  // no count is that long
    }
}

}  // namespace

int soundServerInputCountFrom(const QString& helper, std::chrono::milliseconds timeout) {
    const QByteArray program = QFile::encodeName(helper);
    int pipeEnds[2];
    if (helper.isEmpty() || ::access(program.constData(), X_OK) != 0 || ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return soundServerInputCount();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    char* const arguments[] = {const_cast<char*>(program.constData()), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return soundServerInputCount();
    }
    const std::optional<QByteArray> answer = readAnswer(pipeEnds[0], timeout);
    ::close(pipeEnds[0]);
    if (!answer) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    bool parsed = false;
    const int count = answer->trimmed().toInt(&parsed);
    return parsed && count >= 0 ? count : 0;
}

QString soundInputsHelperPath() {
    const QString folder = QCoreApplication::applicationDirPath();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/tamvo-sound-inputs");
}

}  // namespace tamvo::os
