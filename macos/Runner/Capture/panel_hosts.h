#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace uiengine {
class Engine;
class MethodChannel;
struct MethodCall;
class MethodResult;
}  // namespace uiengine

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

// The native end of the assistant panel: its channel, whether it is on screen, and the
// switch that hides its idle dock. The panel's own calls arrive with the assistant engine; until
// then each is answered not-implemented. Main thread only.
class AssistantPanelHost : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("com.tamvo.desktop/assistant_panel");
    static inline const QString dockHiddenKey = QStringLiteral("tamvo.assistant.dock.hidden");

    explicit AssistantPanelHost(os::UserDefaults& defaults, QObject* parent = nullptr);
    ~AssistantPanelHost() override;

    // Opens the channel on the engine's messenger, replacing an earlier one.
    void install(uiengine::Engine& engine);
    bool isInstalled() const { return _channel != nullptr; }

    bool visible = false;
    QPointer<QWidget> window;
    // Shown: `visible` and a window that is on screen.
    bool isShown() const;

    // Stores the switch and asks for the dock menu to be rebuilt.
    void setDockHidden(bool hidden);
    bool dockHidden() const;
    void setDockMenuRefresher(std::function<void()> refresh) { _refreshDockMenu = std::move(refresh); }

private:
    void handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result);

    os::UserDefaults& _defaults;
    std::unique_ptr<uiengine::MethodChannel> _channel;
    std::function<void()> _refreshDockMenu;
};

// The native end of the dictate, refine and meeting panels. Their calls arrive with the capture
// engines; until then each is answered not-implemented.
class CapturePanelsHost : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("com.tamvo.desktop/capture_panels");

    explicit CapturePanelsHost(QObject* parent = nullptr);
    ~CapturePanelsHost() override;

    void install(uiengine::Engine& engine);
    bool isInstalled() const { return _channel != nullptr; }

private:
    void handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result);

    std::unique_ptr<uiengine::MethodChannel> _channel;
};

}  // namespace tamvo
