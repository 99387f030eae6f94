#pragma once

#include <QByteArray>
#include <QString>

namespace tamvo::os {

// Where the user's kept work lives on disk (input not yet delivered, edits not yet saved): folders
// of the user's data that survive a logout and a crash, open to the user alone.
class PrivateFiles {
public:
    PrivateFiles() = delete;

    // "$XDG_DATA_HOME/TamvoAssistant/<name>", made when missing, mode 0700 (tightened when it is
    // ours and looser). Empty when it cannot be made, or when it is a link or someone else's.
    static QString dataFolder(const QString& name);
    // Writes `bytes` to `path` whole or not at all (a crash leaves the old file), mode 0600; the
    // new name is on disk, its folder synced, once it returns true.
    static bool write(const QString& path, const QByteArray& bytes);
    // Puts the folder's entries (files made, renamed or removed in it) on disk: a rename is only
    // durable once its folder is synced. False when the folder cannot be opened or synced.
    static bool syncFolder(const QString& folder);
};

}  // namespace tamvo::os
