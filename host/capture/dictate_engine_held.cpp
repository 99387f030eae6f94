// Text that arrived where it could not go: held in the bubble, to be copied or pasted where the
// user clicks.

#include "dictate_engine.h"
#include "dictate_engine_internal.h"

#include "text_selection_manager.h"

#include "os/workspace.h"

namespace tamvo {

using namespace dictate_internal;

// --- held text ------------------------------------------------------------------------------

bool DictateEngine::stillIn(const os::RunningApplication& application) const {
    const std::optional<os::RunningApplication> front = _workspace.frontmostApplication();
    // Its own window: a window id alone may have been given to another client since.
    return front && front->pid == application.pid && front->bundleIdentifier == application.bundleIdentifier &&
           (application.window == 0 || front->window == application.window);
}

void DictateEngine::hold(const QString& text, const QString& message, bool onScreen) {
    _held = Held{text, message};
    dictateLog(QStringLiteral("text held in the bubble (%1 chars)").arg(text.size()));
    // Another take on screen keeps the bubble until it is done.
    if (onScreen || state() == kEngineIdle) showHeld();
}

void DictateEngine::showHeld() {
    if (!_held) return;
    CaptureBubbleContent content;
    content.phase = VoiceBubblePhase::held(_held->message);
    content.label = preset().shortLabel;
    content.isAssistant = false;
    content.heldText = _held->text;
    content.inputMode = AssistantInputMode::voice;
    const Alive alive = _alive;
    // A tap on the bubble puts it away; the text stays in the dictation history.
    content.onTap = [alive] {
        withEngine(alive, [](DictateEngine& engine) {
            if (engine.state() == kEngineIdle) engine.cancel(true);
        });
    };
    content.onCopy = [alive] { withEngine(alive, [](DictateEngine& engine) { engine.copyHeld(); }); };
    content.onPasteHere = [alive] {
        withEngine(alive, [](DictateEngine& engine) { engine.post([](DictateEngine& e) { detach(e.pasteHeld()); }); });
    };
    _bubble.show(_recorder, std::move(content));
}

void DictateEngine::copyHeld() {
    if (!_held || state() != kEngineIdle) return;
    _selection.putPlainTextOnClipboard(_held->text);
    _held->message = copiedMessage;
    showHeld();
}

QCoro::Task<void> DictateEngine::pasteHeld() {
    const Alive alive = _alive;
    if (!_held || state() != kEngineIdle) co_return;
    const QString text = _held->text;
    // Where the keyboard is now: a field of ours, or another application's window, which is in
    // front already and is not brought anywhere.
    std::optional<TextSelectionManager::InsertDelivery> delivery;
    const std::optional<os::RunningApplication> front = _workspace.frontmostApplication();
    if (!front || _selection.isThisApplication(*front)) {
        if (QObject* field = _selection.focusedOwnField()) delivery = _selection.insertIntoOwnField(field, text);
    } else {
        _selection.setSource(*front);
        // Dismissed or replaced meanwhile: nothing is pasted.
        TextSelectionManager::Predicate stillHeld = [alive, text] {
            const auto engine = alive.lock();
            return engine && (*engine)->_held && (*engine)->_held->text == text;
        };
        SleepCanceller noCancel;
        delivery = co_await _selection.insertTextAtCursorPreferringSource(text, std::move(stillHeld), noCancel);
        if (alive.expired()) co_return;
    }
    if (!_held || _held->text != text || state() != kEngineIdle) co_return;
    if (!delivery || *delivery == TextSelectionManager::InsertDelivery::copiedToClipboard) {
        _held->message = delivery ? notPastedHereMessage : clickIntoFieldMessage;
        showHeld();
        co_return;
    }
    _held.reset();
    if (*delivery == TextSelectionManager::InsertDelivery::pastedUnconfirmed) hooks.notify(TextSelectionManager::unconfirmedPasteNote);
    changeState(kDictateSuccess);
    refreshBubble();
    reportState();
    const quint64 generation = _generation;
    const SleepCanceller uncancelled;
    co_await clock().sleepFor(successDisplay, uncancelled);
    if (alive.expired() || generation != _generation || state() != kDictateSuccess) co_return;
    goIdle();
    dictateLog(QStringLiteral("idle after the held text was pasted"));
}

}  // namespace tamvo
