// The keyboard: the composer takes it while the user types and gives it back after, and a take
// that records has every key through the tap.

#include "assistant_panel_host.h"
#include "assistant_panel_host_shared.h"

#include "assistant_input_coordinator.h"
#include "capture_log.h"

#include "os/workspace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <utility>

namespace tamvo {

using namespace assistant_panel_host;

struct AssistantPanelHost::TapState {
    std::atomic<bool> interceptTyping{false};
    // Read on the main thread only.
    QPointer<AssistantPanelHost> host;
};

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
    // Whether typed keys switch to typing, for the rule: read there without the main thread.
    if (_tapState) _tapState->interceptTyping = _engine && _engine->shouldInterceptKeys();
    if (_keyboardTap || _keyboardTapAttempted) return;
    _keyboardTapAttempted = true;
    if (_eventTap) {
        _tapState = std::make_shared<TapState>();
        _tapState->host = this;
        _tapState->interceptTyping = _engine && _engine->shouldInterceptKeys();
        const std::shared_ptr<TapState> state = _tapState;
        // Decided on the input thread, so that a main loop busy for a moment neither holds the
        // key nor lets it through to the window in front; what the key does runs on the main
        // thread, through the application object, which outlives the host.
        const auto onMain = [state](std::function<void(AssistantPanelHost&)> work) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state, work = std::move(work)] {
                    if (AssistantPanelHost* host = state->host.data()) work(*host);
                },
                Qt::QueuedConnection);
        };
        const auto rule = [state, onMain](const os::InputEvent& event) {
            if (event.type == os::InputEventType::tapDisabledByTimeout || event.type == os::InputEventType::tapDisabledByUserInput) {
                onMain([](AssistantPanelHost& host) {
                    if (host._keyboardTap && host.sessionWantsKeys()) host._keyboardTap->setEnabled(true);
                });
                return os::TapVerdict::pass;
            }
            if (event.type != os::InputEventType::keyDown) return os::TapVerdict::pass;
            if (event.keyCode == os::KeyCodes::escape) {
                if (!event.isRepeat)
                    onMain([](AssistantPanelHost& host) {
                        if (host.visible && host._model && host._engine) host._engine->cancel();
                    });
                return os::TapVerdict::consume;
            }
            const bool intercept = state->interceptTyping.load();
            std::optional<QString> typed;
            const bool switched = capture::AssistantInputCoordinator::interceptKey(
                event, [intercept] { return intercept; }, [&typed](const QString& text) { typed = text; });
            if (switched && typed)
                onMain([text = *typed](AssistantPanelHost& host) {
                    if (!host.visible || !host._model) return;
                    // A copy: switching to typing shows the bubble again, which replaces the model's actions.
                    const std::function<void(const QString&)> switchToTyping = host._model->onSwitchToTyping;
                    if (switchToTyping) switchToTyping(text);
                });
            return switched ? os::TapVerdict::consume : os::TapVerdict::pass;
        };
        const os::EventMask mask = os::eventMaskOf(os::InputEventType::keyDown);
        for (const os::TapLocation location : {os::TapLocation::hid, os::TapLocation::session}) {
            os::TapCreation created = _eventTap->createTap(location, mask, false, rule, os::TapHandlerThread::input);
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
    _tapState.reset();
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

}  // namespace tamvo
