#include "windows/view_mount.h"

#include "engine/engine.h"

#include <QPointer>
#include <QWidget>

namespace tamvo {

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

}  // namespace tamvo
