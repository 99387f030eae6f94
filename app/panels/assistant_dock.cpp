#include "panels/assistant_dock.h"

#include "engine/engine.h"
#include "panels/assistant_widgets.h"
#include "panels/panel_kit.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tamvo {

using uiengine::EncodableMap;

namespace {

constexpr int kControl = 26;
constexpr int kOrb = 30;
constexpr qreal kOrbRestingOpacity = 0.88;

// "Retry" as a small bronze pill, owned by `owner`: sends a request that could not go again.
SmallButton* retryPill(QWidget* owner, std::function<void()> onTap) {
    auto* face = new QLabel(QStringLiteral("Retry"));
    face->setFont(panelFont(12.5, QFont::DemiBold));
    QPalette palette = face->palette();
    palette.setColor(QPalette::WindowText, panelpalette::bronze);
    face->setPalette(palette);
    face->setAttribute(Qt::WA_TranslucentBackground);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->setContentsMargins(8, 3, 8, 3);
    auto* button = new SmallButton(QStringLiteral("Retry"), face, std::move(onTap));
    button->setObjectName(QStringLiteral("assistant-retry"));
    // Out of its card's layout while nothing can be retried: the card still owns it.
    button->setParent(owner);
    return button;
}

// A fixed square holding one centred icon, optionally on a filled circle.
class IconFace : public QWidget {
public:
    IconFace(QString icon, int box, int glyph, QColor color, QColor fill = Qt::transparent, QWidget* parent = nullptr)
        : QWidget(parent), _icon(std::move(icon)), _glyph(glyph), _color(std::move(color)), _fill(std::move(fill)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(box, box);
    }
    void setIcon(const QString& icon) {
        if (icon == _icon) return;
        _icon = icon;
        update();
    }
    QString icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_fill.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(_fill);
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        const QRectF glyph((width() - _glyph) / 2.0, (height() - _glyph) / 2.0, _glyph, _glyph);
        paintAssistantIcon(painter, glyph, _icon, _color);
    }

private:
    QString _icon;
    int _glyph;
    QColor _color;
    QColor _fill;
};

// Whether this event was already seen: Qt offers one pointer event to a widget and then its parents.
struct SeenEvents {
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    QPointF global;
    bool repeat(const QMouseEvent* event) {
        const bool same = event->type() == type && event->timestamp() == timestamp && event->globalPosition() == global;
        type = event->type();
        timestamp = event->timestamp();
        global = event->globalPosition();
        return same;
    }
};

SeenEvents& seenDockEvents() {
    static SeenEvents seen;
    return seen;
}

}  // namespace

// ---- shell ----

AssistantDockShell::AssistantDockShell(QWidget* content, bool circle, QWidget* parent)
    : QWidget(parent), _circle(circle), _hover(new AssistantTween(this, kHoverEase)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    const int m = kFrostedMargin;
    const int inner = circle ? 0 : 5;
    layout->setContentsMargins(m + inner, m, m + inner, m);
    layout->setSpacing(0);
    layout->addWidget(content, 0, Qt::AlignCenter);
    if (circle) setFixedSize(kHeight + 2 * m, kHeight + 2 * m);
    else setFixedHeight(kHeight + 2 * m);
    declareWindowShape(*this, kFrostedMargin, -1);
    connect(_hover, &AssistantTween::changed, this, qOverload<>(&QWidget::update));
}

void AssistantDockShell::setHovered(bool hovered) { _hover->animateTo(hovered ? 1 : 0); }

qreal AssistantDockShell::hoverValue() const { return _hover->value(); }

void AssistantDockShell::paintEvent(QPaintEvent*) {
    const qreal hover = _hover->value();
    const qreal scale = devicePixelRatioF();
    const QSize pixels = size() * scale;
    if (_surface.size() != pixels || _surface.devicePixelRatio() != scale || _surfaceHover != hover) {
        _surface = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _surface.setDevicePixelRatio(scale);
        _surface.fill(Qt::transparent);
        QPainter drawing(&_surface);
        const QRectF shape = QRectF(rect()).adjusted(kFrostedMargin, kFrostedMargin, -kFrostedMargin, -kFrostedMargin);
        paintFrostedSurface(drawing, shape, shape.height() / 2, hover, hover);
        _surfaceHover = hover;
        ++_drawings;
    }
    // Clipped to the part being repainted.
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), _surface);
}

// ---- dock ----

AssistantDock::AssistantDock(AssistantOnAction onAction, std::function<void()> toggleExpanded,
                             std::function<void(bool)> onHover, QWidget* parent)
    : QWidget(parent), _onAction(std::move(onAction)), _toggleExpanded(std::move(toggleExpanded)), _onHover(std::move(onHover)) {
    setObjectName(QStringLiteral("assistant-dock"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The shells' shadow margins overlap a little, so the shapes sit 8 points apart.
    row->setSpacing(8 - 2 * kFrostedMargin);

    _circleShell = new AssistantDockShell(new IconFace(QStringLiteral("keyboard"), 20, 16, panelpalette::mutedInk), true);
    _type = new SmallButton(QStringLiteral("Type to Tamvo"), _circleShell, [this] { _send(QStringLiteral("typing")); });
    row->addWidget(_type);

    auto* pill = new QWidget;
    pill->setAttribute(Qt::WA_TranslucentBackground);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(2);
    _mic = new SmallButton(QStringLiteral("Start voice take"),
                           new IconFace(QStringLiteral("mic"), kControl, 15, panelpalette::mutedInk),
                           [this] { _send(assistantVoiceAction(_phase)); });
    auto* orbBox = new QWidget;
    orbBox->setAttribute(Qt::WA_TranslucentBackground);
    orbBox->setFixedSize(kOrb, kOrb);
    _orbView = new AssistantOrb(kOrb, orbBox);
    _orbView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The orb fades itself as it paints: an opacity effect would draw every frame twice.
    _orbView->setOpacity(kOrbRestingOpacity);
    _orb = new SmallButton(QStringLiteral("Start voice take with Tamvo orb"), orbBox,
                           [this] { _send(assistantVoiceAction(_phase)); });
    auto* optionsFace = new IconFace(QStringLiteral("options"), kControl, 15, panelpalette::mutedInk);
    _options = new SmallButton(QStringLiteral("Dock options"), optionsFace, [this] {
        if (_optionsModel.togglesExpanded) {
            if (_toggleExpanded) _toggleExpanded();
        } else if (_onAction) {
            // The menu of a button opens at the button (pressed by the keyboard or a screen reader
            // the pointer is anywhere): below its left edge, in the window's coordinates.
            const QPoint at = _options->mapTo(_options->window(), QPoint(0, _options->height()));
            _onAction(QStringLiteral("contextMenu"),
                      {{QStringLiteral("anchorX"), double(at.x())}, {QStringLiteral("anchorY"), double(at.y())}});
        }
    });
    pillRow->addWidget(_mic);
    pillRow->addWidget(_orb);
    pillRow->addWidget(_options);
    _pillShell = new AssistantDockShell(pill, false);
    row->addWidget(_pillShell);

    _watch(this);
}

void AssistantDock::_watch(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

void AssistantDock::_send(const QString& action) {
    if (_onAction) _onAction(action, {});
}

void AssistantDock::update(const EncodableMap& state, bool expanded, bool hovered) {
    _phase = assistantPhase(state);
    _optionsModel = assistantDockOptions(state, expanded);
    _options->setLabel(_optionsModel.label);
    if (auto* face = dynamic_cast<IconFace*>(_options->child())) face->setIcon(_optionsModel.icon);
    _circleShell->setHovered(hovered);
    _pillShell->setHovered(hovered);
    _orbView->setOpacity(hovered ? 1.0 : kOrbRestingOpacity);
}

qreal AssistantDock::orbOpacity() const { return _orbView->opacity(); }

void AssistantDock::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (_onHover) _onHover(true);
}

void AssistantDock::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (_onHover) _onHover(false);
}

bool AssistantDock::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) _watch(child);
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool repeated = seenDockEvents().repeat(mouse);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
        if (!repeated) _send(QStringLiteral("contextMenu"));
        return true;
    }
    if (mouse->button() != Qt::LeftButton && type != QEvent::MouseMove) return false;
    const QPoint global = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseButtonPress) {
        _pressed = true;
        _dragging = false;
        _pressAt = global;
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (!_pressed || !(mouse->buttons() & Qt::LeftButton)) return false;
        if (!_dragging && (global - _pressAt).manhattanLength() < kDragSlop) return false;
        if (!repeated) {
            if (!_dragging) {
                _dragging = true;
                _send(QStringLiteral("dragStart"));
            }
            _send(QStringLiteral("dragUpdate"));
        }
        return true;
    }
    // Release: a drag ends without clicking the control it started on.
    const bool wasDragging = _dragging;
    _pressed = false;
    _dragging = false;
    if (!wasDragging) return false;
    if (!repeated) _send(QStringLiteral("dragEnd"));
    for (QWidget* w = qobject_cast<QWidget*>(watched); w && w != this; w = w->parentWidget())
        if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setDown(false);
    return true;
}

// ---- composer ----

AssistantComposer::AssistantComposer(QString draft, int64_t draftRevision, AssistantOnAction onAction, QWidget* parent)
    : QWidget(parent), _onAction(std::move(onAction)), _draftRevision(draftRevision) {
    setObjectName(QStringLiteral("follow-up-input"));
    setAttribute(Qt::WA_TranslucentBackground);
    declareWindowShape(*this, Surface::kShadowMargin, -1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Surface::kShadowMargin + 12, Surface::kShadowMargin + 6, Surface::kShadowMargin + 8,
                               Surface::kShadowMargin + 6);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    column->addLayout(row);
    row->addWidget(new IconFace(QStringLiteral("bubble"), 18, 16, panelpalette::grey));

    _field = new QLineEdit(draft);
    _field->setObjectName(QStringLiteral("follow-up-field"));
    _field->setFrame(false);
    _field->setPlaceholderText(kPlaceholder);
    _field->setAccessibleName(QStringLiteral("Message to Tamvo"));
    _field->setFont(panelFont(14));
    _field->setAttribute(Qt::WA_MacShowFocusRect, false);
    applyPanelFieldColours(_field);
    _field->setMinimumHeight(28);
    row->addWidget(_field, 1);

    _send = new SmallButton(QStringLiteral("Send message"),
                            new IconFace(QStringLiteral("up"), 26, 14, panelpalette::cream, panelpalette::bronze),
                            [this] { submit(); });
    _mic = new SmallButton(QStringLiteral("Switch to voice"),
                           new IconFace(QStringLiteral("mic"), 26, 14, panelpalette::mutedInk, withOpacity(panelpalette::ink, 0.06)),
                           [this] {
                               if (_onAction) _onAction(QStringLiteral("voice"), {});
                           });
    _close = new SmallButton(QStringLiteral("Close typing input"),
                             new IconFace(QStringLiteral("close"), 26, 12, panelpalette::grey), [this] {
                                 if (_onAction) _onAction(QStringLiteral("dismiss"), {});
                             });
    row->addWidget(_send);
    row->addWidget(_mic);
    row->addWidget(_close);
    _send->setVisible(!draft.trimmed().isEmpty());
    if (draft.trimmed().isEmpty()) _send->setOnTap({});

    _noticeRow = new QWidget;
    _noticeRow->setAttribute(Qt::WA_TranslucentBackground);
    auto* notice = new QHBoxLayout(_noticeRow);
    notice->setContentsMargins(26, 0, 0, 2);
    notice->setSpacing(8);
    _notice = new ClampedText(QString(), panelFont(12.5), panelpalette::mutedInk, 6);
    notice->addWidget(_notice, 1);
    _retry = retryPill(this, [this] {
        if (_onAction) _onAction(QStringLiteral("retry"), {});
    });
    notice->addWidget(_retry, 0, Qt::AlignTop);
    column->addWidget(_noticeRow);
    _noticeRow->hide();

    connect(_field, &QLineEdit::textChanged, this, &AssistantComposer::_textChanged);
    connect(_field, &QLineEdit::returnPressed, this, &AssistantComposer::submit);
}

void AssistantComposer::setNotice(const AssistantComposerNotice& notice) {
    _notice->setText(notice.text);
    // Read whole by a screen reader, as it is drawn whole.
    _notice->setAccessibleName(notice.text);
    _retry->setVisible(notice.canRetry);
    _noticeRow->setVisible(!notice.text.isEmpty());
    updateGeometry();
}

void AssistantComposer::_textChanged(const QString& text) {
    const bool sendable = !text.trimmed().isEmpty();
    // Shown or hidden before the draft goes out, so the bar is right when the host answers.
    _send->setVisible(sendable);
    _send->setOnTap(sendable ? std::function<void()>([this] { submit(); }) : std::function<void()>());
    if (_onAction)
        _onAction(QStringLiteral("draft"), EncodableMap{{QStringLiteral("text"), text}, {QStringLiteral("draftRevision"), _draftRevision}});
}

void AssistantComposer::submit() {
    if (const uiengine::Engine* engine = panelEngine()) {
        // Enter that confirms an input-method composition must not send.
        const auto range = engine->compositionRange(_field);
        if (range && range->first >= 0 && range->second >= 0 && range->first != range->second) return;
    }
    const QString text = _field->text();
    if (text.trimmed().isEmpty()) return;
    if (_onAction) _onAction(QStringLiteral("submitText"), EncodableMap{{QStringLiteral("text"), text}});
}

void AssistantComposer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _field->setFocus(Qt::OtherFocusReason);
}

void AssistantComposer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int m = Surface::kShadowMargin;
    const QRectF card = QRectF(rect()).adjusted(m, m, -m, -m);
    // A pill while it is one line; with its notice under it, a card with the pill's ends.
    paintSurface(painter, card, std::min(card.height() / 2, 22.0));
}

// ---- activity card ----

AssistantActivityCard::AssistantActivityCard(AssistantOnAction onAction, QWidget* parent)
    : QWidget(parent), _onAction(std::move(onAction)) {
    setObjectName(QStringLiteral("assistant-activity"));
    setAttribute(Qt::WA_TranslucentBackground);
    declareWindowShape(*this, kFrostedMargin, 18);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kFrostedMargin + 16, kFrostedMargin + 11, kFrostedMargin + 16, kFrostedMargin + 11);
    row->setSpacing(10);
    _retry = retryPill(this, [this] {
        if (_onAction) _onAction(QStringLiteral("retry"), {});
    });
    _retry->hide();
}

void AssistantActivityCard::_clear() {
    for (QWidget* w : {static_cast<QWidget*>(_thinking), static_cast<QWidget*>(_text), static_cast<QWidget*>(_waveform)}) {
        if (!w) continue;
        layout()->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    _thinking = nullptr;
    _text = nullptr;
    _waveform = nullptr;
}

void AssistantActivityCard::update(const AssistantActivity& activity, double maxWidth) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    const bool sameKind = activity.kind == _activity.kind && (_thinking || _text);
    _activity = activity;
    _maxWidth = maxWidth;
    if (!sameKind) {
        _clear();
        switch (activity.kind) {
        case AssistantActivity::Kind::thinking:
            _thinking = new Thinking(activity.text, false);
            row->addWidget(_thinking, 1);
            break;
        case AssistantActivity::Kind::listening:
            // One line while it listens; a notice about the session wraps.
            _text = new ClampedText(activity.text, panelFont(13), panelpalette::mutedInk, 4);
            _waveform = new Waveform(false);
            row->addWidget(_text, 1);
            row->addWidget(_waveform, 0, Qt::AlignVCenter);
            break;
        case AssistantActivity::Kind::error:
            _text = new ClampedText(activity.text, panelFont(13), panelpalette::ink, 4);
            row->addWidget(_text, 1);
            break;
        }
    } else if (_thinking) {
        _thinking->setHeadline(activity.text);
    } else if (_text) {
        _text->setText(activity.text);
    }
    if (_text) _text->setAccessibleName(activity.text);
    // Retry sits at the end of the row, after the error it offers to mend.
    row->removeWidget(_retry);
    const bool retry = activity.kind == AssistantActivity::Kind::error && activity.canRetry;
    if (retry) row->addWidget(_retry, 0, Qt::AlignTop);
    _retry->setVisible(retry);
    const int upper = std::max(kMinWidth, std::min(kMaxWidth, static_cast<int>(maxWidth) - 2 * kFrostedMargin));
    setFixedWidth(std::clamp(_naturalWidth(), kMinWidth, upper) + 2 * kFrostedMargin);
    updateGeometry();
}

int AssistantActivityCard::_naturalWidth() const {
    const QMargins m = layout()->contentsMargins();
    const int padding = m.left() + m.right() - 2 * kFrostedMargin;
    if (_thinking) return padding + _thinking->sizeHint().width();
    int width = padding + (_text ? _text->naturalWidth() + 1 : 0);
    if (_waveform) width += layout()->spacing() + Waveform::kWidth;
    if (!_retry->isHidden()) width += layout()->spacing() + _retry->sizeHint().width();
    return width;
}

void AssistantActivityCard::setBands(const std::vector<double>& bands) {
    if (_waveform) _waveform->setLevels(bands);
}

void AssistantActivityCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF shape = QRectF(rect()).adjusted(kFrostedMargin, kFrostedMargin, -kFrostedMargin, -kFrostedMargin);
    paintFrostedSurface(painter, shape, std::min(18.0, shape.height() / 2));
}

}  // namespace tamvo
