#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace panorel {

// The application as the window host sees it: activation, the windows' stacking order, the
// activation policy, the Dock tile and termination. Linux has no Dock and no activation policy:
// those are kept and answered back, never pretended to be shown. Main thread only.
class HostApplication : public QObject {
    Q_OBJECT
public:
    enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

    // The Dock tile's progress bar and badge as last set.
    struct DockTile {
        // The tile has been given its own content (the icon and the bar).
        bool hasContent = false;
        bool barVisible = false;
        bool indeterminate = false;
        double barValue = 0;
        std::optional<QString> badgeLabel;
    };

    ~HostApplication() override;

    // Brings the application to the front, even when another one is active.
    virtual void activateIgnoringOtherApps() = 0;
    virtual bool isActive() const = 0;
    // The application's windows from front to back.
    virtual std::vector<QWidget*> orderedWindows() const = 0;
    // A window was brought to the front (the stacking order follows it).
    virtual void windowOrderedFront(QWidget* window) = 0;
    // An input event is being handled (a drag or a context menu can start from it).
    virtual bool hasCurrentEvent() const = 0;
    // Asks the application to end. The answer of `shouldTerminate`, when set, decides; without
    // it the application ends.
    virtual void terminate() = 0;

    ActivationPolicy activationPolicy() const { return _policy; }
    void setActivationPolicy(ActivationPolicy policy) { _policy = policy; }
    DockTile& dockTile() { return _tile; }
    const DockTile& dockTile() const { return _tile; }

    // The application delegate's terminate question: true ends the application now.
    std::function<bool()> shouldTerminate;

signals:
    void didBecomeActive();

protected:
    HostApplication() = default;

private:
    ActivationPolicy _policy = ActivationPolicy::Regular;
    DockTile _tile;
};

// The running Qt application. The stacking order is the order in which windows were last brought
// to the front (X11 does not tell it cheaply); the active window always leads.
class QtHostApplication final : public HostApplication {
    Q_OBJECT
public:
    explicit QtHostApplication(QObject* parent = nullptr);
    ~QtHostApplication() override;

    void activateIgnoringOtherApps() override;
    bool isActive() const override;
    std::vector<QWidget*> orderedWindows() const override;
    void windowOrderedFront(QWidget* window) override;
    bool hasCurrentEvent() const override;
    void terminate() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace panorel
