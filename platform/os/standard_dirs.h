#pragma once

#include <QString>

namespace tamvo::os {

// The XDG folders that stand in for the system's standard ones. Every path honours the
// environment at the time of the call, so tests can point HOME and XDG_* at a temporary folder.
class StandardDirs {
public:
    // "$XDG_STATE_HOME/TamvoAssistant" (default ~/.local/state/TamvoAssistant): desktop.log and updater.log.
    static QString logDir();
    // "$XDG_DATA_HOME/TamvoAssistant" (default ~/.local/share/TamvoAssistant): update staging and state.
    static QString appSupportDir();
    // "$XDG_DATA_HOME" itself (default ~/.local/share): where desktop files and icons of the user go.
    static QString dataHome();
    // "$XDG_CONFIG_HOME/TamvoAssistant" (default ~/.config/TamvoAssistant): user defaults and preferences.
    static QString configDir();
    // The user's documents folder (XDG_DOCUMENTS_DIR, falling back to ~/Documents).
    static QString documentsDir();
    // A private per-user temporary folder, mode 0700, under $XDG_RUNTIME_DIR when set, else under
    // the system temp folder with the user id in its name. Created on demand; refuses (returns an
    // empty string) when an existing folder is not ours or is open to others.
    static QString privateTempDir();
    // Where updates are downloaded and staged: "$XDG_CACHE_HOME/TamvoAssistant/updates" (default
    // ~/.cache), a private folder (mode 0700) on disk, as a release unpacks to hundreds of
    // megabytes and the runtime folder is small and in memory. Created on demand; empty when an
    // existing folder is not ours or is open to others.
    static QString updateStagingDir();
    // Creates `path` and its parents when missing; the last component gets mode 0700.
    static bool ensureDir(const QString& path);
};

}  // namespace tamvo::os
