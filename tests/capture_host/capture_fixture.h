#pragma once

#include "fake_engines.h"

#include "app_hotkeys_settings.h"
#include "auth_plugin.h"
#include "capture_host.h"
#include "capture_permissions.h"
#include "permission_drag_panel.h"
#include "reminder_notifier.h"
#include "status_item_controller.h"
#include "capture/panel_hosts.h"
#include "capture/text_selection_manager.h"

#include "clock/virtual_clock.h"
#include "os/accessibility_worker.h"
#include "os/fake/fake_accessibility.h"
#include "os/fake/fake_app_installer.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_keychain.h"
#include "os/fake/fake_notifications.h"
#include "os/fake/fake_pasteboard.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_screens.h"
#include "os/fake/fake_status_item.h"
#include "os/fake/fake_url_opener.h"
#include "os/fake/fake_user_defaults.h"
#include "os/fake/fake_workspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <ostream>

#include "support/qt_printers.h"

namespace tamvo::test {

// The coordinator over fake engines and the fake platform, with every event it sends recorded.
class CaptureFixture : public ::testing::Test {
public:
    CaptureFixture();
    ~CaptureFixture() override;

    // Signs in (a token in memory) as the sign-in plug-in does, which re-reads the permissions and
    // re-arms: with everything granted, the capture gate opens.
    void signInAndGrant();
    void signIn();
    // Stores a token in the keyring, as a previous sign-in left it.
    void storeToken(const QString& token);
    // Runs queued events until `done` holds.
    void settle(const std::function<bool()>& done = [] { return false; });

    std::vector<uiengine::EncodableMap> eventsOfType(const QString& type) const;
    QStringList eventTypes() const;
    QStringList menuTitles() const;

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    os::FakeKeychain keychain;
    os::FakeUserDefaults defaults;
    os::FakeUrlOpener urlOpener;
    os::FakePermissions system;
    os::FakeNotifications center;
    os::FakeAppInstaller installer;
    os::FakeWorkspace workspace;
    os::FakeStatusItem statusItem;
    os::FakeEventTap eventTap;
    AuthPlugin auth{keychain, defaults, urlOpener};
    ReminderNotifier reminders{center};
    AppBundleDrag drag;
    CapturePermissions permissions{system, center, reminders, defaults, installer, drag};
    AppHotkeysSettings hotkeys{defaults};
    FakeMeetingEngine meeting;
    RewriteMacroStore macros{defaults};
    os::FakeAccessibility accessibility;
    // The reads run from the event loop, as they would on the worker's threads.
    os::AccessibilityWorker accessibilityWorker{accessibility};
    os::FakePasteboard pasteboard;
    os::FakeScreens screens;
    TextSelectionManager selection{accessibilityWorker, pasteboard, workspace, eventTap, screens};
    AssistantPanelHost assistantPanel{defaults};
    // The shared recorder, over a scripted microphone.
    VoiceRecorder* recorder = nullptr;
    os::FakeAudioInput* microphone = nullptr;
    FakeDictateEngine* dictate = nullptr;
    FakeAssistantEngine* assistant = nullptr;
    FakeRefineEngine* refine = nullptr;
    std::unique_ptr<CaptureHost> host;
    std::vector<uiengine::EncodableMap> events;
    int terminations = 0;
};

}  // namespace tamvo::test
