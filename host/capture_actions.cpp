// The actions of the capture coordinator: pressed hotkey bindings and the tray menu's rows.
#include "capture_host.h"

#include "app_hotkeys_settings.h"
#include "auth_plugin.h"
#include "desk_chrome.h"
#include "product_bridge.h"
#include "capture/meeting_engine.h"
#include "capture/panel_hosts.h"
#include "capture/voice_engines.h"

#include "os/status_item.h"

#include <algorithm>
#include <map>

namespace tamvo {

namespace {

}  // namespace

void CaptureHost::chordAction(const QString& kind, const std::optional<QString>& arg) {
    if (!captureAllowed()) return;
    if (kind == QLatin1String("dictate")) {
        const QString& state = dictate().state();
        // A press while the last take is still on its way (or shown) starts the next one; the last
        // one lands by itself.
        if (state == QLatin1String("listening")) dictate().chordStop().arm();
        else dictate().startFromMenu();
        return;
    }
    if (kind == QLatin1String("assistant")) {
        const QString& state = assistant().state();
        if (state == QLatin1String("recording")) assistant().chordStop().arm();
        else if (state == kEngineIdle) assistant().startFromMenu();
        else startTask([](CaptureHost& host) { return host.assistant().handleDoubleTap(); });
        return;
    }
    if (kind == QLatin1String("preset")) {
        if (!arg) return;
        if (!dictate().enabled()) {
            note(DictateControl::offNote);
            return;
        }
        dictate().startDictate(*arg);
        return;
    }
    if (kind == QLatin1String("refine")) {
        if (!_services.hotkeys.rewriteEnabled()) return;
        startTask([](CaptureHost& host) { return host.refine().run(QStringLiteral("refine"), std::nullopt, false); });
        return;
    }
    if (kind == QLatin1String("macro")) {
        if (!arg || !_services.hotkeys.rewriteEnabled()) return;
        const auto& macros = _services.macros.macros();
        const auto macro = std::find_if(macros.begin(), macros.end(), [&](const RewriteMacro& m) { return m.id == *arg; });
        if (macro == macros.end()) return;
        const std::optional<QString> instruction =
            macro->instruction.isEmpty() ? std::nullopt : std::optional<QString>(macro->instruction);
        startTask([instruction](CaptureHost& host) { return host.refine().run(QStringLiteral("refine"), instruction, false); });
    }
}

void CaptureHost::openDeskMenu() { DeskChrome::showDesk(); }

// The desk holds the permission screens.
void CaptureHost::accessibilityMenu() { openDeskMenu(); }
void CaptureHost::micMenu() { openDeskMenu(); }
void CaptureHost::notificationsMenu() { openDeskMenu(); }

void CaptureHost::showDockMenu() { _services.assistantPanel.setDockHidden(false); }

void CaptureHost::openUpdatesMenu() {
    DeskChrome::showDesk();
    ProductBridge::openUpdates();
}

// Without a microphone the tray's rows say so where the capture would show.
void CaptureHost::dictateMenu() {
    if (captureAllowed()) dictate().startFromMenu();
    else if (onlyMicrophoneMissing()) dictate().tellNoMicrophone();
}

void CaptureHost::finishDictateMenu() { dictate().finishFromMenu(); }

void CaptureHost::assistantMenu() {
    if (!captureAllowed()) return;
    if (assistant().state() != kEngineIdle) assistant().cancel();
    assistant().startFromMenu();
}

void CaptureHost::meetingMenu() {
    if (captureAllowed()) meeting().startMeeting();
    else if (onlyMicrophoneMissing()) meeting().tellNoMicrophone();
}

void CaptureHost::finishMeetingMenu() { meeting().finishMeeting(); }

void CaptureHost::cancelCaptureMenu() {
    dictate().cancel(true);
    assistant().hardCancel();
    meeting().cancelFromUser();
}

void CaptureHost::refineMenu() {
    if (!_services.hotkeys.rewriteEnabled()) {
        note(QStringLiteral("Rewrite is off — turn it on in Settings → Rewrite"));
        return;
    }
    refine().runFromMenu();
}

void CaptureHost::presetMenu(const QVariant& representedObject) {
    if (representedObject.typeId() != QMetaType::QString) return;
    dictate().selectPreset(representedObject.toString());
    refreshTray();
}

void CaptureHost::signInMenu() { _services.auth.presentSignInFromMenu(); }

void CaptureHost::setQuitRequest(std::function<void()> request) { _quitRequest = std::move(request); }

void CaptureHost::quitMenu() {
    if (_quitRequest) {
        _quitRequest();
        return;
    }
    windDown();
    terminate();
}

void CaptureHost::terminate() {
    if (_terminate) _terminate();
}

void CaptureHost::windDown() {
    dictate().detector().stop();
    dictate().cancel(true);
    assistant().detector().stop();
    assistant().cancel();
    // A running meeting is finished and kept, never thrown away by quitting.
    meeting().keepOnQuit();
}

bool CaptureHost::performMenuAction(const os::MenuItem& item) {
    using Action = void (CaptureHost::*)();
    static const std::map<QString, Action> actions{
        {QStringLiteral("openDeskMenu"), &CaptureHost::openDeskMenu},
        {QStringLiteral("accessibilityMenu"), &CaptureHost::accessibilityMenu},
        {QStringLiteral("micMenu"), &CaptureHost::micMenu},
        {QStringLiteral("notificationsMenu"), &CaptureHost::notificationsMenu},
        {QStringLiteral("showDockMenu"), &CaptureHost::showDockMenu},
        {QStringLiteral("openUpdatesMenu"), &CaptureHost::openUpdatesMenu},
        {QStringLiteral("dictateMenu"), &CaptureHost::dictateMenu},
        {QStringLiteral("finishDictateMenu"), &CaptureHost::finishDictateMenu},
        {QStringLiteral("assistantMenu"), &CaptureHost::assistantMenu},
        {QStringLiteral("meetingMenu"), &CaptureHost::meetingMenu},
        {QStringLiteral("finishMeetingMenu"), &CaptureHost::finishMeetingMenu},
        {QStringLiteral("cancelCaptureMenu"), &CaptureHost::cancelCaptureMenu},
        {QStringLiteral("refineMenu"), &CaptureHost::refineMenu},
        {QStringLiteral("signInMenu"), &CaptureHost::signInMenu},
        {QStringLiteral("quitMenu"), &CaptureHost::quitMenu},
    };
    if (item.action == QLatin1String("presetMenu")) {
        presetMenu(item.representedObject);
        return true;
    }
    const auto found = actions.find(item.action);
    if (found == actions.end()) return false;
    (this->*(found->second))();
    return true;
}

}  // namespace tamvo
