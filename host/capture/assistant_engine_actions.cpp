// What the user does with a shown reply: undo its whole turn, act on one of its cards (at once on
// screen, then as the backend answers), and the Command-digit chords for the cards' first verbs.

#include "assistant_engine.h"
#include "assistant_engine_states.h"

#include "capture_log.h"
#include "product_bridge.h"

#include "os/event_tap.h"

namespace tamvo::capture {

namespace states = assistant_states;

namespace {

bool cardMatches(const BubbleItem& item, const QString& kind, const QString& id) {
    return item.kindName() == kind && item.payloadId() == id;
}

std::vector<BubbleItem> withoutCards(const std::vector<BubbleItem>& items, const QString& kind, const QString& id) {
    std::vector<BubbleItem> kept;
    for (const BubbleItem& item : items)
        if (!cardMatches(item, kind, id)) kept.push_back(item);
    return kept;
}

// The card with its status changed as `op` does before the answer; the card itself otherwise.
BubbleItem optimisticCard(const BubbleItem& item, const QString& op) {
    if (const BubbleTask* task = item.task()) {
        QString status;
        if (op == QStringLiteral("complete")) status = QStringLiteral("done");
        else if (op == QStringLiteral("doing")) status = QStringLiteral("doing");
        else if (op == QStringLiteral("reopen")) status = QStringLiteral("todo");
        if (status.isEmpty()) return item;
        BubbleTask changed = *task;
        changed.status = status;
        return BubbleItem(changed);
    }
    if (const BubbleReminder* reminder = item.reminder(); reminder && op == QStringLiteral("done")) {
        BubbleReminder changed = *reminder;
        changed.status = QStringLiteral("done");
        return BubbleItem(changed);
    }
    return item;
}

// The digit keys 1 to 6 of the US layout, in card order.
int cardNumberOfKey(quint16 keyCode) {
    switch (keyCode) {
    case 18: return 1;
    case 19: return 2;
    case 20: return 3;
    case 21: return 4;
    case 23: return 5;
    case 22: return 6;
    default: return 0;
    }
}

}  // namespace

std::vector<BubbleItem> AssistantEngine::optimisticItems(const std::vector<BubbleItem>& items, const QString& kind,
                                                          const QString& id, const QString& op) {
    if (op == QStringLiteral("delete")) return withoutCards(items, kind, id);
    std::vector<BubbleItem> changed;
    changed.reserve(items.size());
    for (const BubbleItem& item : items) changed.push_back(cardMatches(item, kind, id) ? optimisticCard(item, op) : item);
    return changed;
}

// --- undo -----------------------------------------------------------------------------------

void AssistantEngine::undoCurrentReply() {
    if (state() == states::loading || state() == states::recording || _actionBusy) return;
    if (_replyIndex < 0 || _replyIndex >= static_cast<int>(_replies.size())) return;
    const AssistantReply& reply = _replies[static_cast<std::size_t>(_replyIndex)];
    if (!reply.canUndo()) return;
    _actionBusy = true;
    refreshBubble();
    detach(undoTurn(_loadGeneration, *reply.undoRunId, *reply.undoTurnIndex, _replyIndex));
}

QCoro::Task<void> AssistantEngine::undoTurn(quint64 generation, QString runId, int64_t turnIndex, int index) {
    const Alive alive = _alive;
    std::optional<QString> failure;
    try {
        (void)co_await ProductBridge::undoAssistantTurn(std::move(runId), turnIndex);
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (alive.expired() || generation != _loadGeneration) co_return;
    if (failure) {
        hooks.notify(*failure);
    } else if (index >= 0 && index < static_cast<int>(_replies.size())) {
        AssistantReply& reply = _replies[static_cast<std::size_t>(index)];
        reply.undoActionCount = 0;
        reply.ui = AssistantBubbleUi::empty;
        reply.undone = true;
    }
    if (state() == kEngineIdle) co_return;
    _actionBusy = false;
    refreshBubble();
}

// --- card actions ---------------------------------------------------------------------------

void AssistantEngine::workspaceAction(const QString& kind, const QString& id, const QString& op,
                                      const std::optional<uiengine::EncodableMap>& body) {
    if (state() == states::loading || state() == states::recording || _actionBusy) return;
    if (_replyIndex < 0 || _replyIndex >= static_cast<int>(_replies.size())) return;
    AssistantReply& reply = _replies[static_cast<std::size_t>(_replyIndex)];
    const std::vector<BubbleItem> items = reply.ui.items;
    const bool known = std::any_of(items.begin(), items.end(), [&](const BubbleItem& item) { return cardMatches(item, kind, id); });
    if (!known) {
        CaptureLog::warn(states::area, QStringLiteral("workspaceAction"),
                         {{QStringLiteral("kind"), kind}, {QStringLiteral("op"), op}, {QStringLiteral("id"), id},
                          {QStringLiteral("reason"), QStringLiteral("unknown-id")}});
        return;
    }
    if (op != QStringLiteral("open")) reply.ui.items = optimisticItems(items, kind, id, op);
    _actionBusy = true;
    refreshBubble();
    CaptureLog::info(states::area, QStringLiteral("workspaceAction"),
                     {{QStringLiteral("kind"), kind}, {QStringLiteral("op"), op}, {QStringLiteral("id"), id}});
    detach(runWorkspaceAction(_loadGeneration, kind, id, op, body, _replyIndex, items));
}

QCoro::Task<void> AssistantEngine::runWorkspaceAction(quint64 generation, QString kind, QString id, QString op,
                                                      std::optional<uiengine::EncodableMap> body, int index,
                                                      std::vector<BubbleItem> before) {
    const Alive alive = _alive;
    uiengine::EncodableMap result;
    std::optional<QString> failure;
    QString callKind = kind;
    QString callId = id;
    QString callOp = op;
    std::optional<uiengine::EncodableMap> callBody = body;
    try {
        result = co_await ProductBridge::workspaceAction(std::move(callKind), std::move(callId), std::move(callOp),
                                                         std::move(callBody));
    } catch (const ClockGone&) {
        throw;
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (alive.expired() || generation != _loadGeneration || state() == kEngineIdle) co_return;
    const bool indexValid = index >= 0 && index < static_cast<int>(_replies.size());
    if (indexValid) {
        AssistantReply& reply = _replies[static_cast<std::size_t>(index)];
        if (failure) {
            // The card comes back as it was; the user reads why.
            reply.ui.items = std::move(before);
            hooks.notify(*failure);
        } else if (op != QStringLiteral("open")) {
            if (isTruthy(result.find(QStringLiteral("deleted")))) {
                reply.ui.items = withoutCards(reply.ui.items, kind, id);
            } else if (const std::optional<BubbleItem> card = BubbleItem::parse(uiengine::EncodableValue(result))) {
                for (BubbleItem& item : reply.ui.items)
                    if (cardMatches(item, kind, id)) item = *card;
            }
        }
    }
    _actionBusy = false;
    refreshBubble();
}

// --- card chords ----------------------------------------------------------------------------

void AssistantEngine::installCardChords() {
    if (!_cardChordMonitors.empty()) return;
    const Alive alive = _alive;
    const os::EventMask keyDowns = os::eventMaskOf(os::InputEventType::keyDown);
    // Another application's key is only watched: it still reaches that application.
    if (auto global = _eventTap.addGlobalMonitor(keyDowns, [alive](const os::InputEvent& event) {
            withEngine(alive, [&event](AssistantEngine& engine) { (void)engine.handleCardChord(event); });
        }))
        _cardChordMonitors.push_back(std::move(global));
    if (auto local = _eventTap.addLocalMonitor(keyDowns, [alive](const os::InputEvent& event) {
            bool used = false;
            withEngine(alive, [&](AssistantEngine& engine) { used = engine.handleCardChord(event); });
            return !used;
        }))
        _cardChordMonitors.push_back(std::move(local));
}

void AssistantEngine::removeCardChords() { _cardChordMonitors.clear(); }

bool AssistantEngine::handleCardChord(const os::InputEvent& event) {
    if (state() != states::showingReply || _actionBusy) return false;
    constexpr quint64 chordFlags = os::EventFlags::shift | os::EventFlags::control | os::EventFlags::option | os::EventFlags::command;
    if ((event.flags & chordFlags) != os::EventFlags::command) return false;
    const int number = cardNumberOfKey(event.keyCode);
    if (number == 0) return false;
    if (_replyIndex < 0 || _replyIndex >= static_cast<int>(_replies.size())) return false;
    const std::vector<BubbleItem>& items = _replies[static_cast<std::size_t>(_replyIndex)].ui.items;
    if (static_cast<int>(items.size()) < number) return false;
    const BubbleItem card = items[static_cast<std::size_t>(number - 1)];
    const std::optional<BubbleVerb> verb = card.primaryVerb();
    if (!verb) return false;
    workspaceAction(card.kindName(), card.payloadId(), verb->op, verb->body);
    return true;
}

}  // namespace tamvo::capture
