#pragma once

// The journal of a folder swap and the steps that settle one cut short. Plain C++ without the
// toolkit: the launcher the desktop starts the app through runs them before the app exists.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tamvo::update::swap {

// The values of the install transaction's state and result code on the update channel.
namespace state {
inline constexpr int unknown = 0;
inline constexpr int prepared = 1;
inline constexpr int commitAccepted = 2;
inline constexpr int completed = 3;
inline constexpr int rolledBack = 6;
inline constexpr int manualActionRequired = 7;
}  // namespace state
namespace result {
inline constexpr int none = 0;
inline constexpr int accepted = 1;
inline constexpr int succeeded = 2;
inline constexpr int relaunchFailure = 8;
}  // namespace result

// One install transaction: the app folder, the verified copy beside it that replaces it, and where
// the replaced folder is kept for rollback. The swap is two renames (the app folder aside, the copy
// in); the journal says "prepared" from before the first until after the second.
struct Journal {
    std::string transactionId;
    std::string installDirectory;
    std::string incomingDirectory;  // installDirectory + ".incoming-" + transactionId
    std::string previousDirectory;  // installDirectory + ".previous-" + transactionId
    // The signed release being installed (its descriptor's version and build number).
    std::string targetVersion;
    std::optional<int64_t> targetBuildNumber;
    int state = state::unknown;
    int resultCode = result::none;
    std::string detail;
};

// A lower-case version-4 style UUID, the only transaction ids journals are kept for.
bool isTransactionId(const std::string& id);
std::string journalPath(const std::string& journalDirectory, const std::string& transactionId);
// None when there is no journal; throws std::runtime_error for one that cannot be read or parsed.
std::optional<Journal> readJournalFile(const std::string& path);
// Replaces the journal atomically (a new file renamed over the old); the folder is made private
// when missing. Throws std::system_error.
void writeJournal(const std::string& journalDirectory, const Journal& journal);

// Held while a swap is prepared and made, and while swaps are settled, so that a start of the app
// never settles a swap another process is still making. An advisory lock on a file in the journal
// folder; the system drops it when its process ends, however it ends.
class SwapLock {
public:
    // None when the lock could not be taken within `wait`.
    static std::optional<SwapLock> acquire(const std::string& journalDirectory, std::chrono::milliseconds wait);
    SwapLock(SwapLock&& other) noexcept;
    SwapLock& operator=(SwapLock&&) = delete;
    ~SwapLock();

private:
    explicit SwapLock(int fd) : _fd(fd) {}
    int _fd = -1;
};

// Settles one journal of a swap cut short (state prepared or unknown). Until the second rename the
// swap is undone: the old folder goes back in place and the copy is removed (rolledBack). When
// both renames happened and only the journal's last word was lost, it is committed
// (commitAccepted). True when the swap was undone. Throws std::system_error when a rename fails.
bool settleJournal(Journal& journal, const std::string& journalDirectory);

// Settles every journal in `journalDirectory`, then removes beside `installDirectory` (when given)
// each "<folder>.incoming-<id>" no journal still needs: a copy a killed process left half made.
// The caller holds the SwapLock. Answers how many swaps were undone; journals that cannot be read
// or acted on are left for the transaction query to report.
int settleInterruptedSwaps(const std::string& journalDirectory, const std::string& installDirectory = {});

}  // namespace tamvo::update::swap
