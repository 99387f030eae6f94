#pragma once

#include "engine/encodable_value.h"
#include "panels/capture_calls.h"
#include "panels/capture_chrome.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace uiengine {
class Engine;
}

namespace tamvo {

// The root view of one capture panel window ("dictate", "refine" or "meeting"). After its first
// frame in its view it sends "attach" {"kind", "revision", "viewId"} to the capture panels host,
// which from then on shows and places the window; once that call has returned, failed or not, it
// completes its kind's pending attachment, so start-up opens the next panel. A failed call is
// reported to the engine's error reporter.
//
// It renders the kind's latest state: nothing at all while that state is not visible; otherwise
// the kind's panel (CaptureChrome), which reports its size with "present" and sends the user's
// actions. A report made before the window attached is repeated once it has attached: the host
// drops reports for a window it does not know yet. While visible it holds the keyboard focus of its window: Escape sends "close" in the
// rewrite panel and "dismiss" in the others (repeats of a held key send nothing).
class CapturePanelWindow : public QWidget {
    Q_OBJECT
public:
    CapturePanelWindow(uiengine::Engine& engine, int64_t viewId, QString kind, QWidget* parent = nullptr);
    ~CapturePanelWindow() override;

    QString kind() const { return _kind; }
    // The panel shown now; null while the state is hidden.
    CaptureChrome* chrome() const { return _chrome; }
    const CaptureCalls& calls() const { return *_calls; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    uiengine::EncodableMap _attachArguments() const;
    QCoro::Task<void> _attach();
    // The kind's latest state, or null for a kind without one.
    const uiengine::EncodableMap* _state() const;
    void _rebuild();

    QPointer<uiengine::Engine> _engine;
    int64_t _viewId;
    QString _kind;
    // Shared with the panel's senders, which may outlive this view by a turn of the event loop.
    std::shared_ptr<CaptureCalls> _calls;
    QPointer<CaptureChrome> _chrome;
    // The panel's last size report; none until it reported, and again none once it is hidden.
    std::optional<QSizeF> _presented;
};

}  // namespace tamvo
