#pragma once

#include "engine/encodable_value.h"
#include "panels/assistant_chrome.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace uiengine {
class Engine;
struct KeyEventInfo;
}

namespace tamvo {

// The root view of the assistant panel window. After its first frame in its view it sends "attach"
// with its view id to the assistant panel host, which from then on shows and places the window;
// once that call has returned, failed or not, it calls `onAttached`.
//
// It draws the latest assistant state (merged with the latest placement) as an AssistantChrome
// while the state is visible, and nothing otherwise; sends the chrome's size reports ("present")
// and user actions ("action"), each with the latest state's revision; sends "dismiss" for Esc seen
// anywhere in the engine while the state is visible. A failed call is shown in the error card until
// the host pushes a new state or placement.
class AssistantPanelBubble : public QWidget {
    Q_OBJECT
public:
    AssistantPanelBubble(uiengine::Engine& engine, int64_t viewId, std::function<void()> onAttached,
                         QWidget* parent = nullptr);
    ~AssistantPanelBubble() override;

    // The text of the last failed channel call; empty when there is none.
    QString error() const { return _error.value_or(QString()); }
    // The chrome drawn now; null while the state is not visible.
    AssistantChrome* chrome() const { return _chrome; }

private:
    QCoro::Task<void> _attach();
    // `_invoke`: one call on the panel channel; a failure becomes `error`.
    QCoro::Task<void> _invoke(QString method, uiengine::EncodableMap arguments);
    // `_action`: "action" with the latest revision, the name and the extra fields.
    void _action(const QString& name, const uiengine::EncodableMap& extra);
    void _present(const uiengine::EncodableValue& revision, QSizeF size);
    bool _key(const uiengine::KeyEventInfo& event);
    void _changed();
    void _rebuild();

    QPointer<uiengine::Engine> _engine;
    int64_t _viewId;
    std::function<void()> _onAttached;
    std::optional<QString> _error;
    int _keyHandle = 0;
    QPointer<AssistantChrome> _chrome;
};

}  // namespace tamvo
