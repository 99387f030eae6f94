#pragma once

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace uiengine {
class Engine;
}

namespace tamvo {

// The root view of one capture panel window ("dictate", "refine" or "meeting"). After its first
// frame in its view it sends "attach" {"kind", "revision", "viewId"} to the capture panels host,
// which from then on shows and places the window; once that call has returned, failed or not, it
// completes its kind's pending attachment, so start-up opens the next panel. A failed call is
// reported to the engine's error reporter. It draws nothing.
class CapturePanelWindow : public QWidget {
    Q_OBJECT
public:
    CapturePanelWindow(uiengine::Engine& engine, int64_t viewId, QString kind, QWidget* parent = nullptr);

    QString kind() const { return _kind; }

private:
    uiengine::EncodableMap _attachArguments() const;
    QCoro::Task<void> _attach();

    QPointer<uiengine::Engine> _engine;
    int64_t _viewId;
    QString _kind;
};

}  // namespace tamvo
