// The keyboard: the composer takes it while the user types and gives it back after, and a take
// that records has every key through the tap.

#include "assistant_panel_host.h"
#include "assistant_panel_host_shared.h"

#include "assistant_input_coordinator.h"
#include "capture_log.h"

#include "os/workspace.h"

#include <QGuiApplication>

#include <utility>

namespace tamvo {

using namespace assistant_panel_host;

void AssistantPanelHost::updateTypingFocus(QWidget& panel) {
    const bool typing = _model && _model->inputMode == AssistantInputMode::typing &&
                        _model->phase.kind() != VoiceBubblePhase::Case::reply &&
                        _model->phase.kind() != VoiceBubblePhase::Case::loading && !_model->phase.isError();
    if (!typing) {
        _typingFocused = false;
        returnFocus();
        return;
    }
    if (!_typingFocused) {
        if (_workspace) {
            const std::optional<os::RunningApplication> front = _workspace->frontmostApplication();
            const qint64 self = _workspace->currentApplication().pid;
            if (front && front->pid > 0 && front->pid != self) {
                _focusReturnPid = front->pid;
            } else if (const std::optional<qint64> before = lastForeignApp ? lastForeignApp() : std::nullopt;
                       before && *before > 0 && *before != self) {
                // A click on the dock can hand our window the keyboard before the composer opens:
                // the keyboard goes back to the application the user was in before that.
                _focusReturnPid = *before;
            }
        }
        panel.activateWindow();
        panel.raise();
        // The composer's field already holds the focus it keeps when the window becomes active;
        // only a panel without one takes it itself.
        QWidget* const inside = panel.focusWidget();
        if (!inside || (inside != &panel && !panel.isAncestorOf(inside))) panel.setFocus(Qt::OtherFocusReason);
        CaptureLog::info(kAssistantArea, QStringLiteral("typing-focus"),
                         {{QStringLiteral("appActive"), QGuiApplication::applicationState() == Qt::ApplicationActive},
                          {QStringLiteral("key"), panel.isActiveWindow()}});
    }
    _typingFocused = panel.isActiveWindow();
}

// ---- the keyboard tap ----

bool AssistantPanelHost::sessionWantsKeys() const {
    return visible && _model && _model->isRecordingTake && captureGates && captureGates();
}

// The tap sees every key of the session, so it lives only while a take wants the keys: on X11 it
// holds the whole keyboard, which nobody else may have meanwhile. A watchdog on the clock gives
// the keys back should a path that ends the take not come through here.
void AssistantPanelHost::updateKeyboardTap() {
    if (!sessionWantsKeys()) {
        _keyboardTapAttempted = false;
        releaseKeyboardTap(QStringLiteral("take-over"));
        return;
    }
    if (_keyboardTap || _keyboardTapAttempted) return;
    _keyboardTapAttempted = true;
    if (_eventTap) {
        QPointer<AssistantPanelHost> self(this);
        const auto rule = [self](const os::InputEvent& event) {
            return self ? self->handleTapEvent(event) : os::TapVerdict::pass;
        };
        const os::EventMask mask = os::eventMaskOf(os::InputEventType::keyDown);
        for (const os::TapLocation location : {os::TapLocation::hid, os::TapLocation::session}) {
            os::TapCreation created = _eventTap->createTap(location, mask, false, rule);
            if (created.tap) {
                _keyboardTap = std::move(created.tap);
                break;
            }
        }
    }
    if (!_keyboardTap) {
        // The engine's key monitors do the work instead.
        CaptureLog::warn(kAssistantArea, QStringLiteral("keyboard-tap-unavailable"));
        return;
    }
    _keyboardTap->setEnabled(true);
    CaptureLog::info(kAssistantArea, QStringLiteral("keyboard-tap-ready"));
    QPointer<AssistantPanelHost> self(this);
    _keyboardWatchdog = clock().periodic(keyboardWatchdogInterval, [self] {
        if (self && !self->sessionWantsKeys()) self->releaseKeyboardTap(QStringLiteral("watchdog"));
    });
}

void AssistantPanelHost::releaseKeyboardTap(const QString& reason) {
    _keyboardWatchdog.reset();
    if (!_keyboardTap) return;
    _keyboardTap.reset();
    CaptureLog::info(kAssistantArea, QStringLiteral("keyboard-tap-released"), {{QStringLiteral("reason"), reason}});
}

// A typed session took the keyboard from the application the user was in: it goes back there,
// unless the user went elsewhere meanwhile.
void AssistantPanelHost::returnFocus() {
    const std::optional<qint64> pid = std::exchange(_focusReturnPid, std::nullopt);
    if (!_workspace || !pid) return;
    const std::optional<os::RunningApplication> front = _workspace->frontmostApplication();
    if (front && front->pid != _workspace->currentApplication().pid) return;
    if (_workspace->isTerminated(*pid)) return;
    const bool asked = _workspace->activate(*pid, true);
    CaptureLog::info(kAssistantArea, QStringLiteral("focus-returned"), {{QStringLiteral("accepted"), asked}});
}

bool AssistantPanelHost::keyboardTapEnabled() const { return _keyboardTap && _keyboardTap->isEnabled(); }

os::TapVerdict AssistantPanelHost::handleTapEvent(const os::InputEvent& event) {
    if (event.type == os::InputEventType::tapDisabledByTimeout || event.type == os::InputEventType::tapDisabledByUserInput) {
        if (_keyboardTap && sessionWantsKeys()) _keyboardTap->setEnabled(true);
        return os::TapVerdict::pass;
    }
    if (event.type != os::InputEventType::keyDown || !visible || !_model) return os::TapVerdict::pass;
    if (event.keyCode == os::KeyCodes::escape) {
        if (!event.isRepeat && _engine) _engine->cancel();
        return os::TapVerdict::consume;
    }
    if (!_engine) return os::TapVerdict::pass;
    // Copies: switching to typing shows the bubble again, which replaces the model's actions.
    const std::function<void(const QString&)> switchToTyping = _model->onSwitchToTyping;
    AssistantPanelEngine* const engine = _engine;
    const bool switched = capture::AssistantInputCoordinator::interceptKey(
        event, [engine] { return engine->shouldInterceptKeys(); }, switchToTyping);
    return switched ? os::TapVerdict::consume : os::TapVerdict::pass;
}

}  // namespace tamvo
