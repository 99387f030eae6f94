#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace uiengine {
class Engine;
}

namespace tamvo {

// The root view of the assistant panel window. After its first frame in its view it sends
// "attach" with its view id to the assistant panel host, which from then on shows and places the
// window; once that call has returned, failed or not, it calls `onAttached`. It draws nothing.
class AssistantPanelBubble : public QWidget {
    Q_OBJECT
public:
    AssistantPanelBubble(uiengine::Engine& engine, int64_t viewId, std::function<void()> onAttached,
                         QWidget* parent = nullptr);

    // The text of the last failed channel call; empty when there is none.
    QString error() const { return _error; }

private:
    QCoro::Task<void> _attach();

    QPointer<uiengine::Engine> _engine;
    int64_t _viewId;
    std::function<void()> _onAttached;
    QString _error;
};

}  // namespace tamvo
