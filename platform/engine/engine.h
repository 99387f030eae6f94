#pragma once

#include "binary_messenger.h"

#include <QHash>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace uiengine {

class Engine;

using ViewId = int64_t;

// What one plug-in gets from the engine: the native end of the messenger and the engine itself.
class PluginRegistrar {
public:
    PluginRegistrar(Engine* engine, QString key);
    QString key() const { return _key; }
    Engine* engine() const { return _engine; }
    BinaryMessenger* messenger() const;

private:
    Engine* _engine;
    QString _key;
};

enum class AppLifecycleState { Detached, Resumed, Inactive, Hidden, Paused };
enum class Brightness { Light, Dark };

// A key event as the engine-wide keyboard hook sees it.
struct KeyEventInfo {
    enum class Type { Down, Repeat, Up };
    Type type = Type::Down;
    int key = 0;                 // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text;
    ViewId view = 0;             // the view whose window received it; 0 when unknown
};

// Returns true when it consumed the event.
using KeyHandler = std::function<bool(const KeyEventInfo&)>;
using FrameCallback = std::function<void(ViewId view)>;
using ErrorHook = std::function<void(const QString& context, std::exception_ptr error)>;

// The UI engine stand-in: one per process. It owns the two ends of the channel messenger, the
// plug-in registrars and the views (one QWidget root each, which native code places in a
// window). It runs a frame tick for every view, visible or not, so panels lay out and measure
// themselves while their windows are still hidden.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(QString name, QObject* parent = nullptr);
    ~Engine() override;

    QString name() const { return _name; }

    // The native side's end and the UI layer's end of the messenger.
    BinaryMessenger* nativeMessenger() const { return _native.get(); }
    BinaryMessenger* uiMessenger() const { return _ui.get(); }

    // One registrar per plug-in key, created on first request.
    PluginRegistrar* registrarForPlugin(const QString& key);
    bool hasPlugin(const QString& key) const;
    QStringList pluginKeys() const;

    // Views. Ids start at 1, count upward and are never reused.
    ViewId createView();
    void removeView(ViewId id);
    bool hasView(ViewId id) const;
    std::vector<ViewId> viewIds() const;
    // The root widget of a view: native code puts it into a window; the UI layer fills it.
    QWidget* viewWidget(ViewId id) const;
    ViewId viewForWidget(const QWidget* widget) const;
    // Puts `content` into view `id` (the engine takes ownership; the previous content is deleted).
    bool setViewContent(ViewId id, QWidget* content);
    QWidget* viewContent(ViewId id) const;
    qreal devicePixelRatio(ViewId id) const;
    // The native side marks the main view (the desk) once it placed it in its window.
    void setMainView(ViewId id);
    ViewId mainView() const { return _mainView; }

    // Frames: `requestBuild` queues work for the next frame of a view; `addPostFrameCallback`
    // runs once after that view's next frame, only if the view still exists then.
    void requestBuild(ViewId id, std::function<void()> build);
    void addPostFrameCallback(ViewId id, FrameCallback callback);
    // Runs one frame for every view now; the engine's own tick calls this periodically.
    void runFrame();
    quint64 frameCount() const { return _frameCount; }
    void setFrameInterval(int milliseconds);

    // Lifecycle.
    AppLifecycleState lifecycleState() const { return _lifecycle; }
    void setLifecycleState(AppLifecycleState state);

    // Engine-wide keyboard hook, run before the focused widget's own handling. Returns a handle
    // for removal.
    int addKeyHandler(KeyHandler handler);
    void removeKeyHandler(int handle);
    // Dispatches a key event through the hooks (the event filter calls this; tests may too).
    bool dispatchKeyEvent(const KeyEventInfo& event);

    // Platform state services.
    bool animationsDisabled() const { return _animationsDisabled; }
    void setAnimationsDisabled(bool disabled);
    Brightness platformBrightness() const { return _brightness; }
    void setPlatformBrightness(Brightness brightness);
    // The input-method composition range of a text field: start and end of the pre-edit text,
    // or nullopt when nothing is being composed.
    std::optional<std::pair<int, int>> compositionRange(const QObject* field) const;
    QString clipboardText() const;
    void setClipboardText(const QString& text);

    // Errors thrown by UI code that nobody awaited. Hooks are chained: each sees every error.
    void addErrorHook(ErrorHook hook);
    void reportError(const QString& context, std::exception_ptr error);

    // Runs the UI layer: a function that the loaded module exports.
    void runEntryPoint(const std::function<void(Engine&)>& entry);

signals:
    // A view was added, removed or resized.
    void metricsChanged();
    void viewAdded(uiengine::ViewId id);
    void viewRemoved(uiengine::ViewId id);
    void lifecycleStateChanged(uiengine::AppLifecycleState state);
    void animationsDisabledChanged(bool disabled);
    void platformBrightnessChanged(uiengine::Brightness brightness);
    void frameFinished(quint64 frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct View;
    View* findView(ViewId id) const;
    void runViewFrame(ViewId id);

    QString _name;
    std::unique_ptr<BinaryMessenger> _native;
    std::unique_ptr<BinaryMessenger> _ui;
    std::map<QString, std::unique_ptr<PluginRegistrar>> _registrars;
    std::map<ViewId, std::unique_ptr<View>> _views;
    ViewId _nextViewId = 1;
    ViewId _mainView = 0;
    quint64 _frameCount = 0;
    void scheduleFrame();

    QTimer* _frameTimer = nullptr;
    int _frameInterval = 16;
    QElapsedTimer _sinceFrame;
    AppLifecycleState _lifecycle = AppLifecycleState::Detached;
    std::map<int, KeyHandler> _keyHandlers;
    int _nextKeyHandle = 1;
    bool _animationsDisabled = false;
    Brightness _brightness = Brightness::Light;
    QHash<const QObject*, std::pair<int, int>> _composition;
    std::vector<ErrorHook> _errorHooks;
};

}  // namespace uiengine
