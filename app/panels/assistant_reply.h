#pragma once

// The reply side of the assistant panel: the reply card (header with pager, undo, copy and end
// session; the reply as markdown) and, beneath it, one entity card per workspace item the turn
// created or touched.

#include "engine/encodable_value.h"
#include "panels/assistant_dock.h"
#include "panels/assistant_panel_state.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace tamvo {

class AssistantMarkdownView;
class AssistantTween;
class ChromeButton;
class ClampedText;
class CopyButton;
class SmallButton;
class Timer;

// `_EntityCard`: one workspace item with its leading button, title and detail, and its verb chips.
// Delete takes two presses within three seconds. Keeps `hovered` and `confirmingDelete` while the
// chrome republishes the same item (same kind and id).
class AssistantEntityCard : public QWidget {
    Q_OBJECT
public:
    using OnAction =
        std::function<void(const EntityItem& item, const QString& op, const std::optional<uiengine::EncodableMap>& body)>;
    static constexpr Millis kConfirmWindow{3000};
    static constexpr Millis kEase{200};
    static constexpr qreal kHoverScale = 1.008;

    AssistantEntityCard(const uiengine::EncodableValue& item, bool actionsEnabled, OnAction onAction, QWidget* parent = nullptr);
    ~AssistantEntityCard() override;

    // A new push of the same item; actions turning off ends a pending delete confirmation.
    void update(const uiengine::EncodableValue& item, bool actionsEnabled);
    // `run(op, [body])`.
    void run(const QString& op, const std::optional<uiengine::EncodableMap>& body = std::nullopt);

    bool hovered() const { return _hovered; }
    bool confirmingDelete() const { return _confirmingDelete; }
    // Empty when the item could not be read (the card then shows a notice instead).
    QString buildFailure() const { return _failure; }
    const EntityItem& item() const { return _item; }
    SmallButton* leadingButton() const { return _leading; }
    std::vector<SmallButton*> chips() const { return _chips; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _rebuild();
    void _setConfirming(bool confirming);

    EntityItem _item;
    bool _actionsEnabled = false;
    QString _failure;
    OnAction _onAction;
    bool _hovered = false;
    bool _confirmingDelete = false;
    std::unique_ptr<Timer> _confirmTimer;
    AssistantTween* _hoverScale;
    QWidget* _leadingFace = nullptr;
    SmallButton* _leading = nullptr;
    ClampedText* _title = nullptr;
    ClampedText* _detail = nullptr;
    QWidget* _chipRow = nullptr;
    QLabel* _notice = nullptr;
    std::vector<SmallButton*> _chips;
};

// `_reply`, keyed "reply-stack": the reply card and its entity cards, as wide as the panel content.
class AssistantReplyStack : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kBodyFade{280};

    explicit AssistantReplyStack(AssistantOnAction onAction, QWidget* parent = nullptr);

    void update(const uiengine::EncodableMap& state);

    const AssistantReplyModel& model() const { return _model; }
    QWidget* header() const { return _header; }
    QLabel* pager() const { return _pager; }
    // "Undone" beside the title once the reply's changes were undone.
    QLabel* undoneMark() const { return _undoneMark; }
    SmallButton* undoButton() const { return _undo; }
    ChromeButton* previousButton() const { return _previous; }
    ChromeButton* nextButton() const { return _next; }
    CopyButton* copyButton() const { return _copy; }
    ChromeButton* endButton() const { return _end; }
    AssistantMarkdownView* body() const { return _body; }
    QWidget* itemsBox() const { return _items; }
    // The entity cards in list order.
    std::vector<AssistantEntityCard*> cards() const;
    // The body's opacity now (below 1 while a new reply fades in).
    qreal bodyOpacity() const;

private:
    void _send(const QString& action, const uiengine::EncodableMap& extra = {});

    AssistantOnAction _onAction;
    AssistantReplyModel _model;
    std::optional<int64_t> _shownIndex;
    QWidget* _card = nullptr;
    QWidget* _header = nullptr;
    QLabel* _pager = nullptr;
    QLabel* _undoneMark = nullptr;
    SmallButton* _undo = nullptr;
    ChromeButton* _previous = nullptr;
    ChromeButton* _next = nullptr;
    CopyButton* _copy = nullptr;
    ChromeButton* _end = nullptr;
    QVBoxLayout* _cardColumn = nullptr;
    AssistantMarkdownView* _body = nullptr;
    AssistantTween* _fade = nullptr;
    QWidget* _items = nullptr;
    QVBoxLayout* _itemsColumn = nullptr;
    std::vector<std::pair<QString, QPointer<AssistantEntityCard>>> _cards;
};

}  // namespace tamvo
