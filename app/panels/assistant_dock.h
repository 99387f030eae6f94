#pragma once

// The input side of the assistant panel: the dock row (type button, microphone, orb, options),
// the typing composer and the activity card (thinking, listening, error). Every control reports
// through the chrome's action callback; none of them changes the session itself.

#include "clock/clock.h"
#include "engine/encodable_value.h"
#include "panels/assistant_panel_state.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;

namespace tamvo {

class AssistantIcon;
class AssistantOrb;
class AssistantTween;
class ClampedText;
class SmallButton;
class Thinking;
class Waveform;

using AssistantOnAction = std::function<void(const QString& action, const uiengine::EncodableMap& extra)>;

// `_dockShell`: the frosted pill (or, with `circle`, a small circle) around dock content; stronger
// border and an accent glow while hovered, eased over 150 ms.
class AssistantDockShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 36;
    static constexpr Millis kHoverEase{150};

    AssistantDockShell(QWidget* content, bool circle, QWidget* parent = nullptr);
    void setHovered(bool hovered);
    qreal hoverValue() const;

    // For tests: how often the frosted shape was drawn anew (not copied from the last drawing).
    int surfaceDrawings() const { return _drawings; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _circle;
    AssistantTween* _hover;
    // The frosted shape as last drawn, for its size, scale and hover: the orb's frames repaint the
    // part of the shell behind it about 30 times a second, and a copy costs far less than the
    // shadows, gradients and strokes drawn again.
    QImage _surface;
    qreal _surfaceHover = -1;
    int _drawings = 0;
};

// The dock row, keyed "assistant-dock". A secondary click anywhere sends "contextMenu"; the pointer
// over it sets the chrome's hovered flag; a drag across it (which still lets clicks through to the
// controls when the pointer did not move) sends "dragStart", "dragUpdate", "dragEnd".
class AssistantDock : public QWidget {
    Q_OBJECT
public:
    // Pointer travel before a press becomes a drag.
    static constexpr int kDragSlop = 3;

    AssistantDock(AssistantOnAction onAction, std::function<void()> toggleExpanded, std::function<void(bool)> onHover,
                  QWidget* parent = nullptr);

    void update(const uiengine::EncodableMap& state, bool expanded, bool hovered);

    SmallButton* typeButton() const { return _type; }
    SmallButton* micButton() const { return _mic; }
    SmallButton* orbButton() const { return _orb; }
    SmallButton* optionsButton() const { return _options; }
    // The orb's opacity now: 1 while hovered, 0.88 otherwise.
    qreal orbOpacity() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _watch(QWidget* widget);
    void _send(const QString& action);

    AssistantOnAction _onAction;
    std::function<void()> _toggleExpanded;
    std::function<void(bool)> _onHover;
    QString _phase;
    AssistantDockOptions _optionsModel;
    SmallButton* _type = nullptr;
    SmallButton* _mic = nullptr;
    SmallButton* _orb = nullptr;
    SmallButton* _options = nullptr;
    AssistantOrb* _orbView = nullptr;
    AssistantIcon* _optionsIcon = nullptr;
    AssistantDockShell* _circleShell = nullptr;
    AssistantDockShell* _pillShell = nullptr;
    // The press that may become a drag.
    bool _pressed = false;
    bool _dragging = false;
    QPoint _pressAt;
};

// `_TypingComposer`, keyed "follow-up-input": a one-line bar with the bubble glyph, the text field,
// the send button (only while the trimmed text is not empty), the microphone and close buttons. The
// text starts from `draft` and is never reset from a later draft while the composer stays; a draft
// the host puts there anew (another `draftRevision`) comes in a new composer. Every "draft" action
// names the host's draft the text was typed over, so that the host tells typing that began before
// its newer draft from typing after it.
class AssistantComposer : public QWidget {
    Q_OBJECT
public:
    inline static const QString kPlaceholder = QStringLiteral("Ask Tamvo anything…");

    AssistantComposer(QString draft, int64_t draftRevision, AssistantOnAction onAction, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    int64_t draftRevision() const { return _draftRevision; }
    SmallButton* sendButton() const { return _send; }
    SmallButton* micButton() const { return _mic; }
    SmallButton* closeButton() const { return _close; }
    // Under the field: why the request could not go, wrapped, and Retry when it is offered.
    void setNotice(const AssistantComposerNotice& notice);
    ClampedText* noticeText() const { return _notice; }
    SmallButton* retryButton() const { return _retry; }
    // Sends "submitText" with the whole text unless it is blank or an input-method composition is open.
    void submit();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _textChanged(const QString& text);

    AssistantOnAction _onAction;
    int64_t _draftRevision;
    QLineEdit* _field = nullptr;
    SmallButton* _send = nullptr;
    SmallButton* _mic = nullptr;
    SmallButton* _close = nullptr;
    QWidget* _noticeRow = nullptr;
    ClampedText* _notice = nullptr;
    SmallButton* _retry = nullptr;
};

// `_activity`: the card of the phases "loading" (thinking headline and dots), "recording" (the
// listening line and the level meter) and "error" (the error text), on the frosted surface, between
// 170 and 300 points wide.
class AssistantActivityCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 170;
    static constexpr int kMaxWidth = 300;

    // `onAction` receives the card's Retry.
    explicit AssistantActivityCard(AssistantOnAction onAction = {}, QWidget* parent = nullptr);

    void update(const AssistantActivity& activity, double maxWidth);
    void setBands(const std::vector<double>& bands);

    AssistantActivity activity() const { return _activity; }
    Thinking* thinking() const { return _thinking; }
    Waveform* waveform() const { return _waveform; }
    ClampedText* text() const { return _text; }
    SmallButton* retryButton() const { return _retry; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _clear();
    int _naturalWidth() const;

    AssistantOnAction _onAction;
    AssistantActivity _activity;
    double _maxWidth = kMaxWidth;
    Thinking* _thinking = nullptr;
    ClampedText* _text = nullptr;
    Waveform* _waveform = nullptr;
    SmallButton* _retry = nullptr;
};

}  // namespace tamvo
