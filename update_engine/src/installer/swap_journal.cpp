#include "installer/swap_journal.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tamvo::update::swap {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const char* const kLockFile = ".swap.lock";

[[noreturn]] void throwSystem(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void renameOrThrow(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) throwSystem("Cannot rename " + from + " to " + to);
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(fs::path(path), ignored);
}

std::string text(const Json& json, const char* key) {
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int number(const Json& json, const char* key) {
    const auto found = json.find(key);
    return found != json.end() && found->is_number_integer() ? found->get<int>() : 0;
}

void writeAll(int fd, const std::string& bytes, const std::string& path) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystem("Cannot write " + path);
        }
        written += size_t(n);
    }
}

}  // namespace

bool isTransactionId(const std::string& id) {
    // 8-4-4-4-12 lower-case hex digits; the third group starts with the version 1 to 5, the fourth
    // with the variant 8, 9, a or b.
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return id[14] >= '1' && id[14] <= '5' && (id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
}

std::string journalPath(const std::string& journalDirectory, const std::string& transactionId) {
    return journalDirectory + "/install-" + transactionId + ".json";
}

std::optional<Journal> readJournalFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (errno == ENOENT) return std::nullopt;
        throwSystem("Cannot read " + path);
    }
    std::string bytes;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    const Json json = Json::parse(bytes, nullptr, false);
    if (!json.is_object()) throw std::runtime_error("Install journal is not a JSON object: " + path);
    Journal journal;
    journal.transactionId = text(json, "transactionId");
    journal.installDirectory = text(json, "installDirectory");
    journal.incomingDirectory = text(json, "incomingDirectory");
    journal.previousDirectory = text(json, "previousDirectory");
    journal.targetVersion = text(json, "targetVersion");
    if (const auto build = json.find("targetBuildNumber"); build != json.end() && build->is_number_integer())
        journal.targetBuildNumber = build->get<int64_t>();
    journal.state = number(json, "state");
    journal.resultCode = number(json, "resultCode");
    journal.detail = text(json, "detail");
    return journal;
}

void writeJournal(const std::string& journalDirectory, const Journal& journal) {
    Json json = Json::object();
    json["transactionId"] = journal.transactionId;
    json["installDirectory"] = journal.installDirectory;
    json["incomingDirectory"] = journal.incomingDirectory;
    json["previousDirectory"] = journal.previousDirectory;
    json["targetVersion"] = journal.targetVersion;
    if (journal.targetBuildNumber) json["targetBuildNumber"] = *journal.targetBuildNumber;
    json["state"] = journal.state;
    json["resultCode"] = journal.resultCode;
    json["detail"] = journal.detail;
    std::error_code made;
    fs::create_directories(fs::path(journalDirectory), made);
    ::chmod(journalDirectory.c_str(), 0700);
    const std::string path = journalPath(journalDirectory, journal.transactionId);
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throwSystem("Cannot write install journal " + temporary);
    try {
        writeAll(fd, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), temporary);
        if (::fsync(fd) != 0) throwSystem("Cannot write install journal " + temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    renameOrThrow(temporary, path);
}

std::optional<SwapLock> SwapLock::acquire(const std::string& journalDirectory, std::chrono::milliseconds wait) {
    std::error_code made;
    fs::create_directories(fs::path(journalDirectory), made);
    const std::string path = journalDirectory + "/" + kLockFile;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return SwapLock(fd);
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SwapLock::SwapLock(SwapLock&& other) noexcept : _fd(other._fd) { other._fd = -1; }

SwapLock::~SwapLock() {
    if (_fd >= 0) ::close(_fd);  // closing the last descriptor drops the lock
}

bool settleJournal(Journal& journal, const std::string& journalDirectory) {
    if (journal.state != state::prepared && journal.state != state::unknown) return false;
    const bool installed = exists(journal.installDirectory);
    const bool kept = exists(journal.previousDirectory);
    const bool incoming = exists(journal.incomingDirectory);
    if (installed && kept && !incoming) {
        // Both renames happened; only the journal's last word was lost.
        journal.state = state::commitAccepted;
        journal.resultCode = result::accepted;
        writeJournal(journalDirectory, journal);
        return false;
    }
    if (!installed && !kept && incoming && journal.state == state::prepared) {
        // Nothing of the old folder is left; the verified copy is all there is to run.
        renameOrThrow(journal.incomingDirectory, journal.installDirectory);
        journal.state = state::commitAccepted;
        journal.resultCode = result::accepted;
        writeJournal(journalDirectory, journal);
        return false;
    }
    if (!installed && kept) renameOrThrow(journal.previousDirectory, journal.installDirectory);
    if (incoming) removeTree(journal.incomingDirectory);
    journal.state = state::rolledBack;
    journal.resultCode = result::succeeded;
    journal.detail = "The install was interrupted; the previous version was restored.";
    writeJournal(journalDirectory, journal);
    return true;
}

int settleInterruptedSwaps(const std::string& journalDirectory, const std::string& installDirectory) {
    int undone = 0;
    std::error_code listed;
    for (fs::directory_iterator it(fs::path(journalDirectory), listed), end; !listed && it != end; it.increment(listed)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("install-", 0) != 0 || name.size() < 13 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        try {
            std::optional<Journal> journal = readJournalFile(it->path().string());
            if (journal && settleJournal(*journal, journalDirectory)) ++undone;
        } catch (const std::exception&) {
            // Left for the transaction query to report.
        }
    }
    if (installDirectory.empty()) return undone;
    // A copy cut short before its journal was written has none: nothing else will ever use it.
    const fs::path install(installDirectory);
    const std::string prefix = install.filename().string() + ".incoming-";
    std::error_code besides;
    for (fs::directory_iterator it(install.parent_path(), besides), end; !besides && it != end; it.increment(besides)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string id = name.substr(prefix.size());
        if (!isTransactionId(id)) continue;
        try {
            const std::optional<Journal> journal = readJournalFile(journalPath(journalDirectory, id));
            if (journal && journal->state == state::prepared) continue;
        } catch (const std::exception&) {
            continue;  // a journal that cannot be read may still need its copy
        }
        removeTree(it->path().string());
    }
    return undone;
}

}  // namespace tamvo::update::swap
