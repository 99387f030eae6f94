#pragma once

#include "kept/kept_work.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tamvo {

// Dictation takes whose text has not arrived yet, in the store of kept work until they are
// delivered or the user discards them, so that neither a crash nor a logout loses one: each take's
// WAV and what it was sent with, for the account it was made for. Main thread only.
class KeptDictationTakes {
public:
    struct Take {
        // The take's key: the Idempotency-Key of every send of it.
        QString id;
        QByteArray wav;
        QString presetId;
        std::optional<QString> appLabel;
        KeptOwner owner;
        bool operator==(const Take&) const = default;
    };

    KeptDictationTakes() = delete;

    // Where an earlier version kept takes ("$XDG_DATA_HOME/TamvoAssistant/dictation-takes"): taken
    // over into the store by the first load of a signed-in account.
    static QString legacyFolder();
    // Keeps `take` under its id (a new key when empty) for its owner and answers the id; empty when
    // it could not be kept (the take then stays in memory only).
    static QString keep(Take take);
    static void discard(const QString& id);
    // The takes `owner` has kept, oldest first; unreadable ones are left where they are.
    static std::vector<Take> load(const KeptOwner& owner);
    // Where a kept take's WAV is.
    static QString wavPath(const QString& id);
};

}  // namespace tamvo
