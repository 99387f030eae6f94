#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tamvo {

// Dictation takes whose text has not arrived yet, kept on disk until they are delivered or the
// user discards them, so that neither a crash nor a logout loses one: a folder of the user's data
// ($XDG_DATA_HOME/TamvoAssistant/dictation-takes, 0700) holding each take's WAV and what it was
// sent with (0600). Main thread only.
class KeptDictationTakes {
public:
    struct Take {
        QString id;
        QByteArray wav;
        QString presetId;
        std::optional<QString> appLabel;
        bool operator==(const Take&) const = default;
    };

    KeptDictationTakes() = delete;

    static QString folder();
    // Writes `take` under its id (a new one when empty) and answers the id; empty when it could
    // not be written (the take then stays in memory only).
    static QString keep(Take take);
    static void discard(const QString& id);
    // Every take kept, oldest first; unreadable entries are left where they are.
    static std::vector<Take> load();
};

}  // namespace tamvo
