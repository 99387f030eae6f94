#pragma once

#include "server/http.h"

#include <QString>

namespace tamvo::backend {

struct Context;

// Assistant turns: each turn reads the rule-based intents of its text, creates the items in one
// transaction and records one action per item so the turn, a single action or the whole session
// can be undone.
namespace assistant {

struct TurnInput {
    QString userId;
    // Empty starts a new session.
    QString sessionId;
    // The live socket names its session before the first turn; the REST "continue" route does not.
    bool createMissingSession = false;
    QString text;
    // An IANA zone from the client; empty or unknown falls back to the user's own.
    QString timezone;
};

// The "done" frame of the turn (without speech).
Json runTurn(const Context& c, const TurnInput& input);

Json listSessions(const Context& c, const QString& userId);
Json session(const Context& c, const QString& userId, const QString& sessionId);
// Each answers {"undoneCount": n}; actions already undone are not counted again.
Json undoSession(const Context& c, const QString& userId, const QString& sessionId);
Json undoAction(const Context& c, const QString& userId, const QString& sessionId, const QString& actionId);
Json undoTurn(const Context& c, const QString& userId, const QString& sessionId, int64_t turnIndex);

}  // namespace assistant
}  // namespace tamvo::backend
