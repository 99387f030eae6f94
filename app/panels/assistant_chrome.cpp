#include "panels/assistant_chrome.h"

#include "panels/assistant_reply.h"
#include "panels/panel_kit.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kRevision = QStringLiteral("revision");

QVariant revisionOf(const EncodableMap& state) {
    const EncodableValue* revision = state.find(kRevision);
    return QVariant(revision ? revision->debugString() : QStringLiteral("null"));
}

// The state without number keys that hold something else, for drawing the failure.
EncodableMap withoutBadNumbers(const EncodableMap& state) {
    EncodableMap cleaned;
    for (const auto& [key, value] : state) {
        const bool numberKey = key.isString() && (key.toString() == QLatin1String("cardWidth") ||
                                                  key.toString() == QLatin1String("maxHeight"));
        if (numberKey && !value.isNull() && !value.isNumber()) continue;
        cleaned.set(key, value);
    }
    return cleaned;
}

// Applies every layout under `widget` now. A hidden window defers its children's resize events until
// it shows, but the panel is measured and placed while its window is still hidden.
void applyLayouts(QWidget* widget) {
    if (QLayout* layout = widget->layout()) {
        layout->activate();
        layout->setGeometry(widget->rect());
    }
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow() && !w->isHidden()) applyLayouts(w);
}

}  // namespace

AssistantChrome::AssistantChrome(EncodableMap state, AssistantOnAction onAction, OnSize onSize, QWidget* parent)
    : QWidget(parent), _state(std::move(state)), _onAction(std::move(onAction)), _onSize(std::move(onSize)) {
    setObjectName(QStringLiteral("assistant-chrome"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(panelFont(13));
    _expanded = assistantInitialExpanded(_state);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The panel's controls take the keyboard; the area around them is no stop without a name.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(false);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps its full width; the wheel still scrolls it when it is taller than the limit.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAttribute(Qt::WA_TranslucentBackground);
    _scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);

    _column = new QWidget;
    _column->setObjectName(QStringLiteral("assistant-column"));
    _column->setAttribute(Qt::WA_TranslucentBackground);
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(0, 0, 0, 0);
    _columnLayout->setSpacing(0);

    _dock = new AssistantDock(
        [this](const QString& action, const EncodableMap& extra) {
            if (_onAction) _onAction(action, extra);
        },
        [this] { _toggleExpanded(); }, [this](bool hovered) { _setHovered(hovered); });

    _measured = new Measured(_column, [this](QSize size) { _measuredSize(size); }, revisionOf(_state));
    _scroll->setWidget(_measured);
    _rebuild();
}

AssistantChrome::~AssistantChrome() = default;

AssistantComposer* AssistantChrome::composer() const { return qobject_cast<AssistantComposer*>(_panel.data()); }
AssistantReplyStack* AssistantChrome::reply() const { return qobject_cast<AssistantReplyStack*>(_panel.data()); }
AssistantActivityCard* AssistantChrome::activity() const { return qobject_cast<AssistantActivityCard*>(_panel.data()); }

void AssistantChrome::setState(const EncodableMap& state) {
    _expanded = assistantNextExpanded(_state, state, _expanded);
    _state = state;
    _rebuild();
}

void AssistantChrome::setBands(const std::vector<double>& bands) {
    _bands = bands;
    if (AssistantActivityCard* card = activity()) card->setBands(_bands);
}

void AssistantChrome::_toggleExpanded() {
    _expanded = !_expanded;
    _rebuild();
}

void AssistantChrome::_setHovered(bool hovered) {
    if (_hovered == hovered) return;
    _hovered = hovered;
    _rebuild();
}

void AssistantChrome::_rebuild() {
    // A state that cannot be drawn as pushed shows its failure in the error card, at the default sizes.
    EncodableMap state = _state;
    _failure.reset();
    try {
        _layout = assistantLayout(state, assistantPanelKind(state, _expanded));
    } catch (const AssistantBuildError& error) {
        _failure = QString::fromUtf8(error.what());
        state = mergeAssistantState(withoutBadNumbers(_state), {}, _failure);
    }
    const AssistantPanelKind kind = assistantPanelKind(state, _expanded);
    _layout = assistantLayout(state, kind);

    AssistantOnAction send = [this](const QString& action, const EncodableMap& extra) {
        if (_onAction) _onAction(action, extra);
    };
    const int64_t draftRevision = state.getInt(QStringLiteral("draftRevision"));
    const AssistantComposer* const shownComposer = composer();
    if (kind != _kind || !_panel || (shownComposer && shownComposer->draftRevision() != draftRevision)) {
        if (_panel) {
            _columnLayout->removeWidget(_panel);
            _panel->hide();
            _panel->deleteLater();
            _panel = nullptr;
        }
        switch (kind) {
        case AssistantPanelKind::composer:
            _panel = new AssistantComposer(state.getString(QStringLiteral("draft")), draftRevision, send);
            break;
        case AssistantPanelKind::reply: _panel = new AssistantReplyStack(send); break;
        case AssistantPanelKind::activity: _panel = new AssistantActivityCard(send); break;
        case AssistantPanelKind::none: break;
        }
        _kind = kind;
    }
    if (AssistantReplyStack* stack = reply()) stack->update(state);
    if (AssistantComposer* field = composer()) field->setNotice(assistantComposerNotice(state));
    if (AssistantActivityCard* card = activity()) {
        card->update(assistantActivity(state), _layout.contentWidth);
        card->setBands(_bands);
    }
    _dock->update(state, _expanded, _hovered);

    // The column: panel above or below the dock, both on the dock's side.
    while (_columnLayout->count() > 0) delete _columnLayout->takeAt(0);
    const Qt::Alignment side = _layout.dockOnLeft ? Qt::AlignLeft : Qt::AlignRight;
    const bool fullWidth = kind == AssistantPanelKind::composer || kind == AssistantPanelKind::reply;
    auto addPanel = [&] {
        if (!_panel) return;
        if (fullWidth) _columnLayout->addWidget(_panel);
        else _columnLayout->addWidget(_panel, 0, side);
        _panel->show();
    };
    const int gap = static_cast<int>(std::lround(kAssistantGap + _layout.cardGap));
    if (_layout.panelAbove) {
        addPanel();
        if (_panel) _columnLayout->addSpacing(gap);
        _columnLayout->addWidget(_dock, 0, side);
    } else {
        _columnLayout->addWidget(_dock, 0, side);
        if (_panel) _columnLayout->addSpacing(gap);
        addPanel();
    }
    _column->setFixedWidth(static_cast<int>(std::lround(_layout.contentWidth)));
    _column->updateGeometry();
    _measured->setRevision(revisionOf(_state));
    _place();
}

void AssistantChrome::_measuredSize(QSize size) {
    _measuredColumn = size;
    _place();
    const QSizeF report = _layout.reportedSize(size.height());
    _reported = report;
    if (_onSize) _onSize(report);
}

void AssistantChrome::_place() {
    const double height = _measuredColumn ? _measuredColumn->height() : 0;
    const QSizeF outer = _layout.reportedSize(height);
    resize(static_cast<int>(std::ceil(outer.width())), static_cast<int>(std::ceil(outer.height())));
    const int pad = static_cast<int>(kAssistantPadding);
    _scroll->setGeometry(pad, pad, static_cast<int>(std::lround(_layout.contentWidth)),
                         static_cast<int>(std::floor(_layout.viewportHeight(height))));
    if (!isVisible()) applyLayouts(_measured);
}

}  // namespace tamvo
