#include "windows/view_mount.h"

#include "engine/engine.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace tamvo {

namespace {

// Watches the top-level widget of one widget until its native window is first exposed; lives as
// a child of the widget, so it goes with it.
class FirstExposeWatch : public QObject {
public:
    FirstExposeWatch(QWidget* widget, Millis limit, std::function<void()> callback)
        : QObject(widget), _top(widget->window()), _callback(std::move(callback)) {
        QPointer<FirstExposeWatch> self(this);
        _limit = clock().singleShot(limit, [self] { if (self) self->_finish(); });
        if (QWindow* window = _top->windowHandle(); window && window->isExposed()) {
            _finishLater();
            return;
        }
        _top->installEventFilter(this);
        _watchWindow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _top && event->type() == QEvent::Show) {
            _watchWindow();
        } else if (watched == _window && event->type() == QEvent::Expose && _window->isExposed()) {
            // Drawn while this event is handled: the callback comes after.
            _finishLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void _watchWindow() {
        if (_window || !_top) return;
        if (QWindow* window = _top->windowHandle()) {
            _window = window;
            window->installEventFilter(this);
        }
    }

    void _finishLater() {
        QPointer<FirstExposeWatch> self(this);
        QMetaObject::invokeMethod(this, [self] { if (self) self->_finish(); }, Qt::QueuedConnection);
    }

    void _finish() {
        if (!_callback) return;
        if (_top) _top->removeEventFilter(this);
        if (_window) _window->removeEventFilter(this);
        std::function<void()> callback = std::move(_callback);
        _callback = nullptr;
        deleteLater();
        callback();
    }

    QPointer<QWidget> _top;
    QPointer<QWindow> _window;
    std::function<void()> _callback;
    std::unique_ptr<Timer> _limit;
};

}  // namespace

bool isMountedInView(const uiengine::Engine& engine, int64_t view, const QWidget* widget) {
    if (!widget) return false;
    const QWidget* content = engine.viewContent(view);
    return content && (content == widget || content->isAncestorOf(widget));
}

void afterFirstFrameInView(uiengine::Engine& engine, int64_t view, QWidget* widget, std::function<void()> callback) {
    QPointer<uiengine::Engine> host(&engine);
    QPointer<QWidget> guarded(widget);
    engine.addPostFrameCallback(view, [host, view, guarded, callback = std::move(callback)](uiengine::ViewId) mutable {
        if (!host || !guarded) return;
        if (isMountedInView(*host, view, guarded)) {
            callback();
            return;
        }
        afterFirstFrameInView(*host, view, guarded, std::move(callback));
    });
}

void onFirstBuildInView(uiengine::Engine& engine, int64_t view, QWidget* widget, std::function<void()> callback) {
    QPointer<uiengine::Engine> host(&engine);
    QPointer<QWidget> guarded(widget);
    engine.requestBuild(view, [host, view, guarded, callback = std::move(callback)]() mutable {
        if (!host || !guarded) return;
        if (isMountedInView(*host, view, guarded)) {
            callback();
            return;
        }
        onFirstBuildInView(*host, view, guarded, std::move(callback));
    });
}

void afterWindowOnScreen(QWidget* widget, Millis limit, std::function<void()> callback) {
    if (!widget || !callback) return;
    new FirstExposeWatch(widget, limit, std::move(callback));
}

}  // namespace tamvo
