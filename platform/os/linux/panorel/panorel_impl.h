#pragma once

#include "host_window.h"

#include "engine/encodable_value.h"
#include "engine/method_channel.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace tamvo::os {
class Screens;
}

namespace uiengine {
class BinaryMessenger;
class Engine;
}  // namespace uiengine

namespace panorel {

class HostApplication;

using ViewId = int64_t;

// The native half of the multi-window framework: every window of the engine in a registry keyed
// by view id, a small close state per window, the delegate of every registered window, and the
// "panorel" channel with all its methods. One shared instance per process; tests make their own
// on fake platforms. Main thread only, no locks.
class PanorelImpl final : public QObject, public HostWindowDelegate {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("panorel");
    // The one free dialog that becomes the panel that can take the keyboard without activating.
    static inline const QString assistantPanelTitle = QStringLiteral("Tamvo Assistant");

    // The close flags of one registered window.
    struct WindowState {
        bool isPreventClose = false;
        bool isConfirmClose = false;
        bool isMaximized = false;
        bool isPreConfirm = false;
    };

    struct TaskbarMenuEntry {
        int64_t id = 0;
        QString title;
        // Null when the entry has none.
        QImage image;
    };

    // The desktop that windows are made on. `makeWindow` builds the window for a new view; by
    // default a Qt window that holds the view's widget.
    struct Platform {
        tamvo::os::Screens* screens = nullptr;
        HostApplication* application = nullptr;
        std::function<std::shared_ptr<HostWindow>(uiengine::Engine& engine, ViewId view, HostWindow::Kind kind,
                                                  uint64_t styleMask)>
            makeWindow;
    };

    // The application's answer to a termination request.
    enum class TerminateReply { Now, Cancel };

    explicit PanorelImpl(Platform platform, QObject* parent = nullptr);
    ~PanorelImpl() override;

    // Made on first use on the running Qt application's screens, and never released.
    static PanorelImpl& shared();
    // The window the shared host keeps for the top-level widget `widget`: null when it keeps
    // none, or when no shared host was made (as in tests of the panels' own hosts).
    static std::shared_ptr<HostWindow> sharedWindowOf(const QWidget* widget);

    // ---- state ----
    bool hasTaskbarCallback = false;
    bool isConfirmTerminate = false;
    bool isClosingLastWindow = false;
    QPointer<uiengine::Engine> engine;
    std::shared_ptr<HostWindow> mainWindowRef;
    std::map<ViewId, std::shared_ptr<HostWindow>> windows;
    std::optional<ViewId> mainViewId;
    std::map<ViewId, std::shared_ptr<WindowState>> windowStates;
    std::map<ViewId, std::shared_ptr<HostWindow>> sheetParents;
    std::optional<uiengine::MethodChannel> channel;
    bool activationObserverInstalled = false;
    bool terminateAfterLastWindowClosed = true;
    std::vector<TaskbarMenuEntry> taskbarMenuEntries;
    bool restoreHiddenWindowsOnActivation = true;

    const Platform& platform() const { return _platform; }

    // ---- registry ----
    // Opens "panorel" on `messenger`, replacing the stored channel.
    void setup(uiengine::BinaryMessenger* messenger);
    // Registers `window` under `viewId` with a fresh close state, as its delegate.
    void registerWindow(const std::shared_ptr<HostWindow>& window, ViewId viewId);
    // The same, and the view becomes the anchor.
    void registerMain(const std::shared_ptr<HostWindow>& window, ViewId viewId);
    // The first id whose window is this very object.
    std::optional<ViewId> viewIdForWindow(const HostWindow* window) const;
    bool isRegistered(const HostWindow* window) const;
    std::vector<std::shared_ptr<HostWindow>> hiddenWindows() const;
    std::shared_ptr<HostWindow> window(ViewId viewId) const;

    // ---- argument readers ----
    // An integer as it is, a real truncated toward zero; anything else (or no key) -1.
    static int64_t int64(const uiengine::EncodableMap& arguments, const QString& key);
    static std::optional<double> cgFloat(const uiengine::EncodableValue* value);
    static std::optional<int64_t> intValue(const uiengine::EncodableValue* value);
    // A call's arguments when they are a map with text keys; anything else reads as no arguments.
    static uiengine::EncodableMap argumentMap(const uiengine::EncodableValue& arguments);
    // The value of `key` when it has the type asked for.
    static std::optional<bool> boolArgument(const uiengine::EncodableMap& arguments, const QString& key);
    static std::optional<QString> stringArgument(const uiengine::EncodableMap& arguments, const QString& key);

    // ---- the channel ----
    void handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result);
    // The per-window methods, on a registered window.
    void handleViewMethod(const uiengine::MethodCall& call, const uiengine::MethodResult& result,
                          const std::shared_ptr<HostWindow>& window, ViewId viewId);

    // ---- window creation ----
    void createSecondaryWindow(const uiengine::EncodableMap& arguments, const uiengine::MethodResult& result);
    void createModalDialogWindow(const uiengine::EncodableMap& arguments, const uiengine::MethodResult& result);

    // ---- soft close and window events ----
    void emitEvent(const QString& eventName, ViewId viewId);
    // One step of the close handshake; true when the window may close now.
    bool advanceSoftClose(ViewId viewId);
    void requestSoftClose(ViewId viewId, HostWindow& window);
    void closeSheetWindow(HostWindow& window, ViewId viewId);
    bool windowShouldClose(HostWindow& window) override;
    void windowWillClose(HostWindow& window) override;
    bool windowShouldZoom(HostWindow& window) override;
    void windowEvent(HostWindow& window, WindowEvent event) override;

    // ---- application hooks ----
    void installLifecycleObservers();
    bool showHiddenWindowsIfNeeded();
    bool handleApplicationReopen(bool hasVisibleWindows);
    // `mayAsk` false tells the UI layer that nobody is there to answer a question (the session
    // is ending): it settles what it can without asking.
    TerminateReply handleApplicationShouldTerminate(bool mayAsk = true);
    // A new menu with the Dock menu's entries (the caller owns it), or null without entries.
    std::unique_ptr<QMenu> applicationDockMenu();
    void onTaskbarMenuItemSelected(int64_t id);

signals:
    // The UI layer answered a termination request; sent before a confirmed termination begins.
    void terminateAnswered(bool terminate);
    // A termination request found no UI layer to answer it (none runs, or it does not listen).
    void terminateRequestUnheard();

private:
    void handleApplicationMethod(const QString& method, const uiengine::EncodableMap& arguments,
                                 const uiengine::MethodResult& result);
    void setTaskbarMenu(const uiengine::EncodableMap& arguments);
    void setProgressBar(double progress);
    // Sends "onEvent" with `arguments` when the channel is open, without waiting.
    void sendEvent(uiengine::EncodableMap arguments);
    // Runs `task` on the main queue after the current call, while this host still lives.
    void post(std::function<void()> task);
    std::shared_ptr<WindowState> stateFor(ViewId viewId) const;
    void focusWindow(HostWindow& window);
    bool isWindowFocused(const HostWindow& window) const;
    std::shared_ptr<HostWindow> makeWindow(uiengine::Engine& engine, ViewId view, HostWindow::Kind kind,
                                           uint64_t styleMask);
    // The title bar, buttons and placement shared by both creation methods.
    void finishWindow(HostWindow& window, const uiengine::EncodableMap& arguments, double width, double height);

    Platform _platform;
};

}  // namespace panorel
