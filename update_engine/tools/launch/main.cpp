// tamvo-launch: starts the installed app after settling a folder swap that an update left cut
// short. The desktop entry runs it as
//
//   tamvo-launch <app folder>/TamvoAssistant [arguments...]
//
// from the app's data folder, outside the app folder an update swaps: when a swap was cut short
// between its renames, the app folder is missing and only something outside it can put it back.
// The install journals are in "install-journals" beside the launcher.
#include "installer/swap_journal.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An install in progress holds the lock for as long as its copy and swap take; a start waits for
// it this long, then starts the app anyway (which then is a second launch of the running one).
constexpr std::chrono::seconds kLockWait{30};

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ownFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return folderOf(std::string(buffer, size_t(n)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: tamvo-launch <absolute path of the installed app> [arguments...]\n");
        return 2;
    }
    const std::string app = argv[1];
    const std::string journals = ownFolder() + "/install-journals";
    if (const auto lock = tamvo::update::swap::SwapLock::acquire(journals, kLockWait)) {
        try {
            tamvo::update::swap::settleInterruptedSwaps(journals, folderOf(app));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tamvo-launch: could not settle an interrupted update: %s\n", e.what());
        }
    }
    std::vector<char*> arguments(argv + 1, argv + argc);
    arguments.push_back(nullptr);
    ::execv(app.c_str(), arguments.data());
    std::fprintf(stderr, "tamvo-launch: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 127;
}
