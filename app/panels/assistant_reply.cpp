#include "panels/assistant_reply.h"

#include "panels/assistant_markdown_view.h"
#include "panels/assistant_widgets.h"
#include "panels/panel_kit.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

constexpr int kLeadingSize = 28;
const QColor kDeleteRed = QColor::fromRgba(0xFFDC2626u);

QLabel* panelLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A verb chip: a small pill with its text; red while it asks to confirm a delete.
class ChipFace : public QWidget {
public:
    ChipFace(QString text, bool alarm) : _text(std::move(text)), _alarm(alarm) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetricsF metrics(font());
        setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(_text))) + 20, 24);
    }
    QFont font() const { return panelFont(12, QFont::Medium); }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tone = _alarm ? kDeleteRed : panelpalette::bronze;
        painter.setPen(QPen(withOpacity(tone, _alarm ? 0.45 : 0.28), 1));
        painter.setBrush(withOpacity(tone, _alarm ? 0.08 : 0.06));
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setFont(font());
        painter.setPen(_alarm ? kDeleteRed : panelpalette::mutedInk);
        painter.drawText(QRectF(rect()), Qt::AlignCenter, _text);
    }

private:
    QString _text;
    bool _alarm;
};

// The leading button's drawing: the task's check box (its change eased over 200 ms) or an icon tile.
class LeadingFace : public QWidget {
public:
    using Look = EntityLeading::Look;

    explicit LeadingFace(Look look) : _look(look), _from(look), _change(new AssistantTween(this, AssistantEntityCard::kEase, 1)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kLeadingSize, kLeadingSize);
        connect(_change, &AssistantTween::changed, this, qOverload<>(&QWidget::update));
    }
    void setLook(Look look, bool hovered) {
        _hovered = hovered;
        if (look != _look) {
            _from = _look;
            _look = look;
            _change->jumpTo(0);
            _change->animateTo(1);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal t = _change->value();
        if (t < 1) {
            painter.setOpacity(1 - t);
            paintLook(painter, _from);
        }
        painter.setOpacity(t);
        paintLook(painter, _look);
    }

private:
    void paintLook(QPainter& painter, Look look) {
        const QRectF box = QRectF(rect());
        const QRectF ring = QRectF(0, 0, 18, 18).translated(box.center() - QPointF(9, 9));
        switch (look) {
        case Look::taskDone:
            painter.setPen(Qt::NoPen);
            painter.setBrush(panelpalette::successGreen);
            painter.drawEllipse(ring);
            paintGlyph(painter, ring.adjusted(3, 3, -3, -3), QStringLiteral("check"), Qt::white);
            return;
        case Look::taskDoing:
            painter.setPen(QPen(panelpalette::bronze, 1.6));
            painter.setBrush(panelpalette::amberTint);
            painter.drawEllipse(ring.adjusted(0.8, 0.8, -0.8, -0.8));
            painter.setPen(Qt::NoPen);
            painter.setBrush(panelpalette::bronze);
            painter.drawEllipse(ring.center(), 3.6, 3.6);
            return;
        case Look::taskOpen:
            painter.setPen(QPen(_hovered ? panelpalette::bronze : panelpalette::lightGrey, 1.6));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(ring.adjusted(0.8, 0.8, -0.8, -0.8));
            return;
        case Look::reminder:
        case Look::reminderDone: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(panelpalette::amberTint);
            painter.drawEllipse(box.adjusted(1, 1, -1, -1));
            const QRectF icon = QRectF(0, 0, 15, 15).translated(box.center() - QPointF(7.5, 7.5));
            paintAssistantIcon(painter, icon, look == Look::reminderDone ? QStringLiteral("check") : QStringLiteral("bell"),
                               panelpalette::bronze);
            return;
        }
        case Look::event:
        case Look::document: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(panelpalette::amberTint);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
            const QRectF icon = QRectF(0, 0, 15, 15).translated(box.center() - QPointF(7.5, 7.5));
            paintAssistantIcon(painter, icon, look == Look::event ? QStringLiteral("calendar") : QStringLiteral("document"),
                               panelpalette::bronze);
            return;
        }
        }
    }

    Look _look;
    Look _from;
    bool _hovered = false;
    AssistantTween* _change;
};

}  // namespace

// ---- entity card ----

AssistantEntityCard::AssistantEntityCard(const EncodableValue& item, bool actionsEnabled, OnAction onAction, QWidget* parent)
    : QWidget(parent), _onAction(std::move(onAction)), _hoverScale(new AssistantTween(this, kEase, 1)) {
    setAttribute(Qt::WA_TranslucentBackground);
    declareWindowShape(*this, Surface::kShadowMargin, 12);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Surface::kShadowMargin + 12, Surface::kShadowMargin + 10, Surface::kShadowMargin + 12,
                            Surface::kShadowMargin + 10);
    row->setSpacing(10);
    connect(_hoverScale, &AssistantTween::changed, this, qOverload<>(&QWidget::update));
    update(item, actionsEnabled);
}

AssistantEntityCard::~AssistantEntityCard() = default;

void AssistantEntityCard::update(const EncodableValue& item, bool actionsEnabled) {
    _actionsEnabled = actionsEnabled;
    try {
        _item = readEntityItem(item);
        _failure.clear();
    } catch (const AssistantBuildError& error) {
        _failure = QString::fromUtf8(error.what());
        _item = EntityItem{};
        if (item.isMap()) {
            _item.kind = item.toMap().getString(QStringLiteral("kind"));
            _item.id = item.toMap().getString(QStringLiteral("id"));
            _item.title = item.toMap().getString(QStringLiteral("title"));
        }
    }
    if (!actionsEnabled) {
        _confirmTimer.reset();
        _confirmingDelete = false;
    }
    _rebuild();
}

void AssistantEntityCard::_rebuild() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The old controls go later: this may run inside one of their own clicks.
    while (QLayoutItem* old = row->takeAt(0)) {
        if (QWidget* w = old->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete old;
    }
    _leading = nullptr;
    _leadingFace = nullptr;
    _title = _detail = nullptr;
    _chipRow = nullptr;
    _notice = nullptr;
    _chips.clear();

    if (!_failure.isEmpty()) {
        _notice = panelLabel(QStringLiteral("This item cannot be shown"), panelFont(12.5), panelpalette::grey);
        row->addWidget(_notice, 1);
        return;
    }

    const EntityLeading leading = entityLeading(_item, _actionsEnabled);
    auto* face = new LeadingFace(leading.look);
    face->setLook(leading.look, _hovered);
    _leadingFace = face;
    const QString leadingOp = leading.op;
    _leading = new SmallButton(leading.label, face,
                               leading.enabled ? std::function<void()>([this, leadingOp] { run(leadingOp); })
                                               : std::function<void()>());
    row->addWidget(_leading, 0, Qt::AlignTop);

    auto* text = new QWidget;
    text->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(2);
    _title = new ClampedText(_item.title, panelFont(13.5, QFont::Medium), _item.done ? panelpalette::grey : panelpalette::ink, 2);
    _title->setStrikeOut(_item.done);
    column->addWidget(_title);
    if (!_item.detail.isEmpty()) {
        _detail = new ClampedText(_item.detail, panelFont(12), panelpalette::grey, 2);
        column->addWidget(_detail);
    }

    if (!_item.verbs.empty()) {
        _chipRow = new QWidget;
        _chipRow->setAttribute(Qt::WA_TranslucentBackground);
        auto* chips = new QHBoxLayout(_chipRow);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(6);
        for (const EntityVerb& verb : _item.verbs) {
            const bool confirm = verb.op == kDeleteOp && _confirmingDelete;
            const QString label = confirm ? QStringLiteral("Confirm delete") : verb.label;
            const QString op = verb.op;
            const std::optional<EncodableMap> body = verb.body;
            auto* chip = new SmallButton(label, new ChipFace(confirm ? QStringLiteral("Delete?") : verb.label, confirm),
                                         _actionsEnabled ? std::function<void()>([this, op, body] { run(op, body); })
                                                         : std::function<void()>());
            chips->addWidget(chip);
            _chips.push_back(chip);
        }
        if (_item.isReminder()) {
            chips->addStretch(1);
            column->addSpacing(4);
            column->addWidget(_chipRow);
        }
    }
    row->addWidget(text, 1);
    if (_chipRow && !_item.isReminder()) row->addWidget(_chipRow, 0, Qt::AlignVCenter);
    updateGeometry();
}

void AssistantEntityCard::run(const QString& op, const std::optional<EncodableMap>& body) {
    if (!_actionsEnabled) return;
    if (op != kDeleteOp || _confirmingDelete) {
        _confirmTimer.reset();
        _setConfirming(false);
        if (_onAction) _onAction(_item, op, body);
        return;
    }
    _setConfirming(true);
    QPointer<AssistantEntityCard> self(this);
    _confirmTimer = clock().singleShot(kConfirmWindow, [self] {
        if (self) self->_setConfirming(false);
    });
}

void AssistantEntityCard::_setConfirming(bool confirming) {
    if (_confirmingDelete == confirming) return;
    _confirmingDelete = confirming;
    _rebuild();
}

void AssistantEntityCard::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _hovered = true;
    _hoverScale->animateTo(kHoverScale);
    if (auto* face = dynamic_cast<LeadingFace*>(_leadingFace)) face->setLook(entityLeading(_item, _actionsEnabled).look, true);
}

void AssistantEntityCard::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _hovered = false;
    _hoverScale->animateTo(1);
    if (auto* face = dynamic_cast<LeadingFace*>(_leadingFace)) face->setLook(entityLeading(_item, _actionsEnabled).look, false);
}

void AssistantEntityCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int m = Surface::kShadowMargin;
    QRectF card = QRectF(rect()).adjusted(m, m, -m, -m);
    const qreal grow = _hoverScale->value() - 1;
    card.adjust(-card.width() * grow / 2, -card.height() * grow / 2, card.width() * grow / 2, card.height() * grow / 2);
    paintSurface(painter, card, 12);
}

// ---- reply stack ----

AssistantReplyStack::AssistantReplyStack(AssistantOnAction onAction, QWidget* parent)
    : QWidget(parent), _onAction(std::move(onAction)) {
    setObjectName(QStringLiteral("reply-stack"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // The surfaces' shadow margins already keep the cards apart.
    stack->setSpacing(8 - 2 * Surface::kShadowMargin);

    auto* inner = new QWidget;
    inner->setAttribute(Qt::WA_TranslucentBackground);
    _cardColumn = new QVBoxLayout(inner);
    _cardColumn->setContentsMargins(14, 10, 10, 14);
    _cardColumn->setSpacing(6);

    _header = new QWidget;
    _header->setObjectName(QStringLiteral("reply-header"));
    _header->setAttribute(Qt::WA_TranslucentBackground);
    // The header reads left to right whatever the reply's script.
    _header->setLayoutDirection(Qt::LeftToRight);
    auto* header = new QHBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    header->addWidget(new AssistantLogo(18));
    header->addWidget(panelLabel(QStringLiteral("Tamvo"), panelFont(13, QFont::DemiBold), panelpalette::ink));
    _pager = panelLabel(QString(), panelFont(12, QFont::Medium), panelpalette::lightGrey);
    _pager->setObjectName(QStringLiteral("reply-pager"));
    header->addWidget(_pager);
    _undoneMark = panelLabel(QStringLiteral("Undone"), panelFont(12, QFont::Medium), panelpalette::bronze);
    _undoneMark->setObjectName(QStringLiteral("reply-undone"));
    _undoneMark->setAccessibleName(QStringLiteral("Changes undone"));
    header->addWidget(_undoneMark);
    header->addStretch(1);
    _undo = new SmallButton(QStringLiteral("Undo changes"),
                            panelLabel(QStringLiteral("Undo"), panelFont(12.5, QFont::DemiBold), panelpalette::bronze), {});
    _previous = new ChromeButton(QStringLiteral("left"), QStringLiteral("Previous reply"), {});
    _next = new ChromeButton(QStringLiteral("right"), QStringLiteral("Next reply"), {});
    _copy = new CopyButton(QString());
    _end = new ChromeButton(QStringLiteral("close"), QStringLiteral("End Tamvo session"),
                            [this] { _send(QStringLiteral("endSession")); });
    header->addWidget(_undo);
    header->addSpacing(2);
    header->addWidget(_previous);
    header->addWidget(_next);
    header->addWidget(_copy);
    header->addWidget(_end);
    _cardColumn->addWidget(_header);

    _card = new Surface(inner, 14);
    _card->setObjectName(QStringLiteral("reply-card"));
    stack->addWidget(_card);

    _items = new QWidget;
    _items->setObjectName(QStringLiteral("reply-items"));
    _items->setAttribute(Qt::WA_TranslucentBackground);
    _itemsColumn = new QVBoxLayout(_items);
    _itemsColumn->setContentsMargins(0, 0, 0, 0);
    _itemsColumn->setSpacing(8 - 2 * Surface::kShadowMargin);
    stack->addWidget(_items);

    _fade = new AssistantTween(this, kBodyFade, 1);
    connect(_fade, &AssistantTween::changed, this, [this] {
        if (!_body) return;
        if (_fade->value() >= 1) {
            _body->setGraphicsEffect(nullptr);
        } else if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_body->graphicsEffect())) {
            effect->setOpacity(_fade->value());
        }
    });
}

void AssistantReplyStack::_send(const QString& action, const EncodableMap& extra) {
    if (_onAction) _onAction(action, extra);
}

std::vector<AssistantEntityCard*> AssistantReplyStack::cards() const {
    std::vector<AssistantEntityCard*> list;
    for (const auto& [key, card] : _cards)
        if (card) list.push_back(card);
    return list;
}

qreal AssistantReplyStack::bodyOpacity() const {
    if (!_body) return 0;
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_body->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void AssistantReplyStack::update(const EncodableMap& state) {
    _model = assistantReplyModel(state);
    const AssistantReplyModel& m = _model;

    _pager->setText(m.pagerText());
    _pager->setVisible(!m.pagerText().isEmpty());
    _undo->setVisible(m.canUndo);
    _undoneMark->setVisible(m.undone);
    _undo->setOnTap(m.actionsEnabled ? std::function<void()>([this] { _send(QStringLiteral("undo")); })
                                     : std::function<void()>());
    _previous->setVisible(m.hasPager());
    _next->setVisible(m.hasPager());
    _previous->setOnTap(m.previousEnabled() ? std::function<void()>([this] { _send(QStringLiteral("previous")); })
                                            : std::function<void()>());
    _next->setOnTap(m.nextEnabled() ? std::function<void()>([this] { _send(QStringLiteral("next")); })
                                    : std::function<void()>());
    _copy->setText(m.reply);

    // The body is keyed by the reply's index: another reply replaces it and fades in.
    if (!_body || _shownIndex != m.index) {
        const bool animate = _body != nullptr;
        if (_body) {
            _cardColumn->removeWidget(_body);
            _body->hide();
            _body->deleteLater();
        }
        _body = new AssistantMarkdownView(m.shown);
        _body->setObjectName(QStringLiteral("reply-body"));
        _cardColumn->addWidget(_body);
        _shownIndex = m.index;
        if (animate && !panelReducedMotion()) {
            auto* effect = new QGraphicsOpacityEffect(_body);
            effect->setOpacity(0);
            _body->setGraphicsEffect(effect);
            _fade->jumpTo(0);
            _fade->animateTo(1);
        } else {
            _fade->jumpTo(1);
        }
    } else {
        _body->setMarkdown(m.shown);
    }

    // Entity cards keep their state object across pushes through their key (kind:id).
    _items->setLayoutDirection(AssistantMarkdownView::isArabicText(m.shown) ? Qt::RightToLeft : Qt::LeftToRight);
    std::vector<std::pair<QString, QPointer<AssistantEntityCard>>> next;
    for (const EncodableValue& item : m.items) {
        const EncodableMap& map = item.toMap();
        const QString key = map.getString(QStringLiteral("kind")) + QLatin1Char(':') + map.getString(QStringLiteral("id"));
        QPointer<AssistantEntityCard> card;
        const bool taken = std::any_of(next.begin(), next.end(), [&](const auto& entry) { return entry.first == key; });
        if (!taken) {
            auto it = std::find_if(_cards.begin(), _cards.end(), [&](const auto& entry) { return entry.first == key; });
            if (it != _cards.end() && it->second) {
                card = it->second;
                _cards.erase(it);
            }
        }
        if (card) {
            card->update(item, m.actionsEnabled);
        } else {
            card = new AssistantEntityCard(item, m.actionsEnabled,
                                           [this](const EntityItem& entity, const QString& op,
                                                  const std::optional<EncodableMap>& body) {
                                               _send(QStringLiteral("workspace"), workspaceActionFields(entity, op, body));
                                           });
        }
        next.emplace_back(key, card);
    }
    // Cards of items that went away go with their timers.
    for (auto& [key, card] : _cards) {
        if (!card) continue;
        _itemsColumn->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    _cards = std::move(next);
    for (int i = 0; i < static_cast<int>(_cards.size()); ++i) {
        AssistantEntityCard* card = _cards[size_t(i)].second;
        _itemsColumn->removeWidget(card);
        _itemsColumn->insertWidget(i, card);
        card->show();
    }
    _items->setVisible(!_cards.empty());
    updateGeometry();
}

}  // namespace tamvo
