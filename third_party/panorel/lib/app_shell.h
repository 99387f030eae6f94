#pragma once

#include "value_notifiers.h"

#include "engine/engine.h"

#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace panorel {

// The look of the main view's content that secondary views share: its palette, font and style
// sheet. Compared by value.
struct AppShellSnapshot {
    QPalette palette;
    QFont font;
    QString styleSheet;

    static AppShellSnapshot of(const QWidget& content);
    bool operator==(const AppShellSnapshot& other) const;
    // The shared look always follows the platform's brightness.
    uiengine::Brightness resolveWindowBrightness(const uiengine::Engine& engine) const;
};

// The current snapshot of the main view's look; notifies only when it really changes.
class AppShellRegistry : public QObject {
    Q_OBJECT
public:
    explicit AppShellRegistry(QObject* parent = nullptr);
    const std::optional<AppShellSnapshot>& snapshot() const { return _snapshot; }
    void setSnapshot(std::optional<AppShellSnapshot> snapshot);

signals:
    void changed();

private:
    std::optional<AppShellSnapshot> _snapshot;
};

// None until the main view's look has been captured, else the snapshot's brightness.
std::optional<uiengine::Brightness> resolveViewShellBrightness(const AppShellRegistry& registry,
                                                               const uiengine::Engine& engine);

// Follows the main view's content: captures its look after the view's first frame and again
// after each frame that follows a palette, font or style change of the content.
class MainAppShellCapture : public QObject {
    Q_OBJECT
public:
    MainAppShellCapture(AppShellRegistry& registry, uiengine::Engine& engine, uiengine::ViewId view, QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _scheduleCapture();
    void _onPostFrameCapture();

    QPointer<AppShellRegistry> _registry;
    QPointer<uiengine::Engine> _engine;
    uiengine::ViewId _view;
    QPointer<QWidget> _content;
    bool _scheduled = false;
};

// A secondary view's content in the main view's look: the snapshot's palette, font and style
// sheet applied around it, again whenever the registry or the view's overrides notify.
class SharedEntryApp : public QWidget {
    Q_OBJECT
public:
    SharedEntryApp(AppShellRegistry& registry, ShellOverridesNotifier* overrides, QWidget* content,
                   QWidget* parent = nullptr);
    QWidget* content() const { return _content; }

private:
    void _apply();

    QPointer<AppShellRegistry> _registry;
    QPointer<QWidget> _content;
};

// Keeps a secondary window's native light or dark appearance on the shared look's brightness:
// passes each newly resolved brightness to `callback` once, after the frame that follows a
// platform brightness change or a notification of the registry or the view's overrides.
class ViewShellBrightnessSync : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(uiengine::Brightness)>;
    ViewShellBrightnessSync(AppShellRegistry& registry, ShellOverridesNotifier* overrides, uiengine::Engine& engine,
                            uiengine::ViewId view, Callback callback, QObject* parent = nullptr);

    // Resolves now and passes the brightness on when it differs from the last one passed.
    void _syncBrightness();
    std::optional<uiengine::Brightness> lastBrightness() const { return _last; }

private:
    void _scheduleSync();

    QPointer<AppShellRegistry> _registry;
    QPointer<uiengine::Engine> _engine;
    uiengine::ViewId _view;
    Callback _callback;
    std::optional<uiengine::Brightness> _last;
    bool _scheduled = false;
};

}  // namespace panorel
