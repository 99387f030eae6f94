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
    // Writes `bytes` to `path` whole or not at all (a crash leaves the old file), mode 0600.
    static bool write(const QString& path, const QByteArray& bytes);
};

}  // namespace tamvo::os
