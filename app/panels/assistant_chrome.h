#pragma once

#include "engine/encodable_value.h"
#include "panels/assistant_dock.h"
#include "panels/assistant_panel_state.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tamvo {

class AssistantReplyStack;
class Measured;

// `AssistantChrome`: the dock and at most one panel beside it (composer, reply, activity), drawn
// from the merged state. Keeps `expanded` (the reply card is open) and `hovered` (the pointer is over
// the dock). Lays the column out W wide, padded by 6 on every side, scrolling within H - 12, and
// reports W + 12 by min(h + 12, H) through `onSize` after every frame in which the measured size or
// the revision changed.
class AssistantChrome : public QWidget {
    Q_OBJECT
public:
    using OnSize = std::function<void(QSizeF size)>;

    AssistantChrome(uiengine::EncodableMap state, AssistantOnAction onAction, OnSize onSize, QWidget* parent = nullptr);
    ~AssistantChrome() override;

    void setState(const uiengine::EncodableMap& state);
    void setBands(const std::vector<double>& bands);
    void setOnSize(OnSize onSize) { _onSize = std::move(onSize); }

    const uiengine::EncodableMap& state() const { return _state; }
    bool expanded() const { return _expanded; }
    bool hovered() const { return _hovered; }
    AssistantPanelKind panelKind() const { return _kind; }
    const AssistantLayout& layoutRules() const { return _layout; }
    // Why the state could not be drawn as pushed (the chrome then shows it in the error card).
    std::optional<QString> buildFailure() const { return _failure; }
    // The size last reported through `onSize`.
    std::optional<QSizeF> reportedSize() const { return _reported; }

    AssistantDock* dock() const { return _dock; }
    AssistantComposer* composer() const;
    AssistantReplyStack* reply() const;
    AssistantActivityCard* activity() const;
    QWidget* column() const { return _column; }
    QScrollArea* scrollArea() const { return _scroll; }
    Measured* measured() const { return _measured; }

private:
    void _rebuild();
    void _place();
    void _measuredSize(QSize size);
    void _toggleExpanded();
    void _setHovered(bool hovered);

    uiengine::EncodableMap _state;
    AssistantOnAction _onAction;
    OnSize _onSize;
    std::vector<double> _bands;
    bool _expanded = false;
    bool _hovered = false;
    AssistantPanelKind _kind = AssistantPanelKind::none;
    AssistantLayout _layout;
    std::optional<QString> _failure;
    std::optional<QSize> _measuredColumn;
    std::optional<QSizeF> _reported;

    QScrollArea* _scroll = nullptr;
    Measured* _measured = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _columnLayout = nullptr;
    AssistantDock* _dock = nullptr;
    QPointer<QWidget> _panel;
};

}  // namespace tamvo
