#include "screens/desk_shell/assistant_bubble.h"

#include "panels/assistant_markdown_view.h"
#include "panels/panel_kit.h"
#include "platform/unawaited.h"
#include "routes/desk_scope.h"
#include "screens/desk_shell/assistant_fab.h"
#include "screens/desk_shell/shell_style.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tamvo {

namespace {

using IconPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

QColor bubbleDanger() { return QColor(0xB4, 0x23, 0x18); }
QColor bubbleDangerTint() { return QColor(0xFD, 0xEC, 0xEA); }

QPen bubbleStroke(const QColor& color, qreal width) { return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Icons on a 16-unit grid scaled to their rectangle, like the panel glyphs.
void withBubbleGrid(QPainter& painter, const QRectF& r, const std::function<void()>& draw) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(r.topLeft());
    painter.scale(r.width() / 16.0, r.height() / 16.0);
    draw();
    painter.restore();
}

void paintWarningIcon(QPainter& painter, const QRectF& r, const QColor& color) {
    withBubbleGrid(painter, r, [&] {
        QPainterPath triangle;
        triangle.moveTo(8, 1.8);
        triangle.lineTo(15, 14);
        triangle.lineTo(1, 14);
        triangle.closeSubpath();
        painter.setPen(bubbleStroke(color, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(triangle);
        painter.drawLine(QPointF(8, 6), QPointF(8, 9.6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(8, 11.8), 0.85, 0.85);
    });
}

void paintUndoIcon(QPainter& painter, const QRectF& r, const QColor& color) {
    withBubbleGrid(painter, r, [&] {
        painter.setPen(bubbleStroke(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        QPainterPath arc;
        arc.moveTo(3.5, 6.5);
        arc.lineTo(10, 6.5);
        arc.cubicTo(13.5, 6.5, 13.5, 13, 10, 13);
        arc.lineTo(6, 13);
        painter.drawPath(arc);
        painter.drawPolyline(QPolygonF({QPointF(6.5, 3.5), QPointF(3.5, 6.5), QPointF(6.5, 9.5)}));
    });
}

void paintTaskIcon(QPainter& painter, const QRectF& r, const QColor& color) {
    withBubbleGrid(painter, r, [&] {
        painter.setPen(bubbleStroke(color, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(2, 2, 12, 12), 3, 3);
        painter.drawPolyline(QPolygonF({QPointF(5, 8.2), QPointF(7.2, 10.4), QPointF(11.2, 5.8)}));
    });
}

void paintPageIcon(QPainter& painter, const QRectF& r, const QColor& color) {
    withBubbleGrid(painter, r, [&] {
        painter.setPen(bubbleStroke(color, 1.4));
        painter.setBrush(Qt::NoBrush);
        QPainterPath page;
        page.moveTo(3.5, 1.5);
        page.lineTo(9.5, 1.5);
        page.lineTo(12.5, 4.5);
        page.lineTo(12.5, 14.5);
        page.lineTo(3.5, 14.5);
        page.closeSubpath();
        painter.drawPath(page);
        painter.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
        painter.drawLine(QPointF(5.8, 8), QPointF(10.2, 8));
        painter.drawLine(QPointF(5.8, 11), QPointF(10.2, 11));
    });
}

void paintItemIcon(QPainter& painter, const QRectF& r, const QColor& color) {
    withBubbleGrid(painter, r, [&] {
        painter.setPen(bubbleStroke(color, 1.4));
        painter.setBrush(Qt::NoBrush);
        QPainterPath box;
        box.moveTo(8, 1.8);
        box.lineTo(14, 5);
        box.lineTo(14, 11);
        box.lineTo(8, 14.2);
        box.lineTo(2, 11);
        box.lineTo(2, 5);
        box.closeSubpath();
        painter.drawPath(box);
        painter.drawPolyline(QPolygonF({QPointF(2, 5), QPointF(8, 8.2), QPointF(14, 5)}));
        painter.drawLine(QPointF(8, 8.2), QPointF(8, 14.2));
    });
}

void paintOpenIcon(QPainter& painter, const QRectF& r, const QColor& color) {
    withBubbleGrid(painter, r, [&] {
        painter.setPen(bubbleStroke(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF({QPointF(12, 9), QPointF(12, 13.5), QPointF(2.5, 13.5), QPointF(2.5, 4),
                                        QPointF(7, 4)}));
        painter.drawLine(QPointF(7.5, 8.5), QPointF(13.5, 2.5));
        painter.drawPolyline(QPolygonF({QPointF(9.5, 2.5), QPointF(13.5, 2.5), QPointF(13.5, 6.5)}));
    });
}

// The outlined microphone: the panel glyph's shape with its body stroked instead of filled.
void paintOutlinedMic(QPainter& painter, const QRectF& r, const QColor& color) {
    withBubbleGrid(painter, r, [&] {
        painter.setPen(bubbleStroke(color, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(QPointF(5.5, 1), QPointF(10.5, 9)), 2.5, 2.5);
        QPainterPath cup;
        cup.moveTo(3.5, 7);
        cup.lineTo(3.5, 8);
        cup.cubicTo(3.5, 13, 12.5, 13, 12.5, 8);
        cup.lineTo(12.5, 7);
        painter.drawPath(cup);
        painter.drawLine(QPointF(8, 12), QPointF(8, 15));
        painter.drawLine(QPointF(5.5, 15), QPointF(10.5, 15));
    });
}

// A round button drawn by a painter function: outlined, accent-filled or faint.
class BubbleRoundButton : public QAbstractButton {
public:
    enum class Look { outlined, filled, faint };

    BubbleRoundButton(int side, Look look, IconPainter icon, QWidget* parent = nullptr)
        : QAbstractButton(parent), _look(look), _icon(std::move(icon)) {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }
    void setLook(Look look, IconPainter icon) {
        _look = look;
        _icon = std::move(icon);
        update();
    }
    Look look() const { return _look; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const bool hover = underMouse();
        QColor fg = shellstyle::ink();
        switch (_look) {
        case Look::filled:
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover ? shellstyle::accent().darker(110) : shellstyle::accent());
            painter.drawEllipse(r);
            fg = shellstyle::card();
            break;
        case Look::outlined:
            painter.setPen(QPen(shellstyle::faded(shellstyle::accent(), hover ? 0.9 : 0.55), 1.2));
            painter.setBrush(hover ? shellstyle::faded(shellstyle::accent(), 0.08) : shellstyle::card());
            painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            fg = shellstyle::accent();
            break;
        case Look::faint:
            painter.setPen(QPen(shellstyle::hairline(), 1));
            painter.setBrush(shellstyle::card());
            painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            fg = shellstyle::muted();
            break;
        }
        const qreal g = r.width() * 0.5;
        if (_icon) _icon(painter, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g), fg);
    }

private:
    Look _look;
    IconPainter _icon;
};

// "Undo changes" / "Undoing": a text button with an undo icon.
class BubbleTextButton : public QAbstractButton {
public:
    explicit BubbleTextButton(QString text, QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(std::move(text));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFont(shellstyle::sans(12, QFont::Medium));
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 14 + 6 + 16, std::max(26, fontMetrics().height() + 10)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = isEnabled() ? shellstyle::accent() : shellstyle::faded(shellstyle::muted(), 0.6);
        if (underMouse() && isEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(shellstyle::faded(shellstyle::accent(), 0.08));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        paintUndoIcon(painter, QRectF(8, (height() - 14) / 2.0, 14, 14), color);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(QRect(28, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// A light strip with a leading mark (a dot, or a turning spinner) and a text.
class BubbleStrip : public QWidget {
public:
    BubbleStrip(QString text, bool spinner, QWidget* parent = nullptr)
        : QWidget(parent), _text(std::move(text)), _spinner(spinner) {
        setFixedHeight(32);
        setFont(shellstyle::sans(12.5));
        setAccessibleName(_text);
        if (_spinner) {
            _turn = new KitClock(this, Millis{900});
            connect(_turn, &KitClock::ticked, this, qOverload<>(&QWidget::update));
            _turn->start();
        }
    }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shellstyle::faded(shellstyle::accent(), 0.07));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        const QPointF mark(16, height() / 2.0);
        if (_spinner) {
            const qreal start = (_turn ? _turn->value() : 0) * 360.0;
            painter.setPen(bubbleStroke(shellstyle::faded(shellstyle::accent(), 0.25), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(mark, 6, 6);
            painter.setPen(bubbleStroke(shellstyle::accent(), 2));
            painter.drawArc(QRectF(mark.x() - 6, mark.y() - 6, 12, 12), static_cast<int>(-start * 16), 100 * 16);
        } else {
            painter.setBrush(bubbleDanger());
            painter.drawEllipse(mark, 4, 4);
        }
        painter.setPen(shellstyle::muted());
        painter.setFont(font());
        painter.drawText(QRectF(30, 0, width() - 36, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(_text, Qt::ElideRight, width() - 36));
    }

private:
    QString _text;
    bool _spinner;
    KitClock* _turn = nullptr;
};

// The red banner at the top of the card.
class BubbleBanner : public QWidget {
public:
    explicit BubbleBanner(QWidget* parent = nullptr) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(34, 8, 12, 8);
        label = new QLabel(this);
        label->setWordWrap(true);
        label->setFont(shellstyle::sans(12.5));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, bubbleDanger());
        label->setPalette(palette);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(label);
    }
    QLabel* label = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xF5, 0xC2, 0xBC), 1));
        painter.setBrush(bubbleDangerTint());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintWarningIcon(painter, QRectF(12, 10, 15, 15), bubbleDanger());
    }
};

// The card: the desk's card colour, a hairline border, round corners, a soft shadow.
class BubbleCardFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(shellstyle::line(), 1));
        painter.setBrush(shellstyle::card());
        painter.drawRoundedRect(r, 18, 18);
    }
};

// A scroll area whose natural height is its column's height at the given width.
class BubbleScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) return {AssistantBubble::kCardWidth, 0};
        // The card's inner width: the viewport's own width is not known before the first layout.
        const int w = AssistantBubble::kCardWidth - 28;
        const int h = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
        return {w, h + 6};
    }
    QSize minimumSizeHint() const override { return {40, 40}; }
};

// The composer: Enter sends, Shift+Enter starts a new line; one to four lines tall.
class BubbleComposerField : public QPlainTextEdit {
public:
    std::function<void()> onSubmit;

    explicit BubbleComposerField(QWidget* parent = nullptr) : QPlainTextEdit(parent) {
        setPlaceholderText(AssistantBubble::kHint);
        setAccessibleName(QStringLiteral("Message to Tamvo"));
        setFont(shellstyle::sans(13.5));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        document()->setDocumentMargin(4);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, shellstyle::ink());
        palette.setColor(QPalette::PlaceholderText, shellstyle::faded(shellstyle::muted(), 0.8));
        setPalette(palette);
        viewport()->setAutoFillBackground(false);
    }

    int linesShown() const {
        // Visual lines, wrapped ones included.
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        }
        return std::clamp(lines, 1, 4);
    }
    int heightForLines(int lines) const {
        return static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * lines)) +
               2 * static_cast<int>(document()->documentMargin()) + 4;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
            if (onSubmit) onSubmit();
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

// The composer row's backdrop: a rounded field.
class BubbleComposerRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(shellstyle::line(), 1));
        painter.setBrush(shellstyle::paper());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

SimpleItemCard::SimpleItemCard(AssistantBubbleItem item, QWidget* parent) : QWidget(parent), _item(std::move(item)) {
    setFixedHeight(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(38, 0, 6, 0);
    row->setSpacing(6);
    _title = new QLabel(this);
    _title->setFont(shellstyle::sans(13, QFont::Medium));
    QPalette palette = _title->palette();
    palette.setColor(QPalette::WindowText, shellstyle::ink());
    _title->setPalette(palette);
    _title->setMinimumWidth(20);
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(_title, 1);
    if (_item.canOpen()) {
        auto* open = new BubbleRoundButton(28, BubbleRoundButton::Look::faint, paintOpenIcon, this);
        open->setToolTip(QStringLiteral("Open Note"));
        open->setAccessibleName(QStringLiteral("Open Note"));
        const QString id = _item.id();
        connect(open, &QAbstractButton::clicked, this, [this, id] {
            if (DeskController* desk = DeskScope::maybeOf(this)) runUnawaited(desk->openNote(id));
        });
        row->addWidget(open);
        _open = open;
    }
    _title->setText(_item.title());
}

void SimpleItemCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // One line: the title is cut with an ellipsis to the room the row leaves it.
    layout()->activate();
    _title->setText(shownTitle());
}

QString SimpleItemCard::shownTitle() const {
    return _title->fontMetrics().elidedText(_item.title(), Qt::ElideRight, std::max(0, _title->width()));
}

void SimpleItemCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(shellstyle::hairline(), 1));
    painter.setBrush(shellstyle::paper());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    const QRectF tile(8, (height() - 24) / 2.0, 24, 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shellstyle::faded(shellstyle::accent(), 0.12));
    painter.drawRoundedRect(tile, 7, 7);
    const QRectF icon = tile.adjusted(5, 5, -5, -5);
    const QString kind = _item.kind();
    if (kind == QLatin1String("task")) paintTaskIcon(painter, icon, shellstyle::accent());
    else if (kind == QLatin1String("page") || kind == QLatin1String("note")) paintPageIcon(painter, icon, shellstyle::accent());
    else paintItemIcon(painter, icon, shellstyle::accent());
}

// ---------------------------------------------------------------------------------------------

AssistantBubble::AssistantBubble(const TamvoClient& client, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    _state = new AssistantBubbleState(AssistantBubbleServices::live(client), std::move(onClose), this);
    _build();
}

AssistantBubble::AssistantBubble(AssistantBubbleServices services, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    _state = new AssistantBubbleState(std::move(services), std::move(onClose), this);
    _build();
}

AssistantBubble::~AssistantBubble() = default;

void AssistantBubble::_build() {
    setObjectName(QStringLiteral("assistantBubble"));
    setAttribute(Qt::WA_TranslucentBackground);

    _card = new BubbleCardFace(this);
    _card->setObjectName(QStringLiteral("assistantBubbleCard"));
    _cardLayout = new QVBoxLayout(_card);
    _cardLayout->setContentsMargins(14, 14, 14, 14);
    _cardLayout->setSpacing(10);

    auto* banner = new BubbleBanner(_card);
    _banner = banner;
    _bannerLabel = banner->label;
    _cardLayout->addWidget(_banner);

    _scroll = new BubbleScroll(_card);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _column = new QWidget;
    _column->setAutoFillBackground(false);
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(0, 0, 0, 0);
    _columnLayout->setSpacing(8);
    _scroll->setWidget(_column);
    // The scroll area paints its content's background by default; the card shows through instead.
    _column->setAutoFillBackground(false);
    _cardLayout->addWidget(_scroll, 1);
    _column->installEventFilter(this);

    _composerRow = new BubbleComposerRow(_card);
    auto* row = new QHBoxLayout(_composerRow);
    row->setContentsMargins(8, 4, 5, 4);
    row->setSpacing(6);
    auto* field = new BubbleComposerField(_composerRow);
    _field = field;
    row->addWidget(field, 1, Qt::AlignVCenter);
    auto* mic = new BubbleRoundButton(34, BubbleRoundButton::Look::outlined, paintOutlinedMic, _composerRow);
    _mic = mic;
    row->addWidget(mic, 0, Qt::AlignBottom);
    auto* send = new BubbleRoundButton(34, BubbleRoundButton::Look::filled,
                                       [](QPainter& p, const QRectF& r, const QColor& c) {
                                           paintGlyph(p, r, QStringLiteral("up"), c);
                                       },
                                       _composerRow);
    send->setToolTip(QStringLiteral("Send (Enter)"));
    send->setAccessibleName(QStringLiteral("Send"));
    _send = send;
    row->addWidget(send, 0, Qt::AlignBottom);
    _cardLayout->addWidget(_composerRow);

    auto* close = new BubbleRoundButton(24, BubbleRoundButton::Look::faint,
                                        [](QPainter& p, const QRectF& r, const QColor& c) {
                                            paintGlyph(p, r, QStringLiteral("close"), c);
                                        },
                                        this);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    _close = close;

    _fab = new AssistantFab(AssistantMode::ready, this);

    QPointer<AssistantBubbleState> state(_state);
    field->onSubmit = [state] {
        if (state) runUnawaited(state->_sendText());
    };
    connect(field, &QPlainTextEdit::textChanged, this, [this] {
        _state->setText(_field->toPlainText());
        _syncComposerHeight();
    });
    connect(_state, &AssistantBubbleState::composerCleared, this, [this] {
        const QSignalBlocker block(_field);
        _field->clear();
        _syncComposerHeight();
    });
    connect(send, &QAbstractButton::clicked, this, [state] {
        if (state) runUnawaited(state->_sendText());
    });
    connect(mic, &QAbstractButton::clicked, this, [state] {
        if (!state) return;
        if (state->recording()) runUnawaited(state->_finishAndSendVoice());
        else runUnawaited(state->_startVoice());
    });
    connect(close, &QAbstractButton::clicked, this, [state] {
        // The close handler removes this view: it runs after the click has been delivered.
        QTimer::singleShot(0, state, [state] {
            if (state) state->_handleClose();
        });
    });
    connect(_fab, &QAbstractButton::clicked, this, [state] {
        if (state) state->_handleMascotClick();
    });
    connect(_state, &AssistantBubbleState::changed, this, &AssistantBubble::_rebuild);

    if (parentWidget()) parentWidget()->installEventFilter(this);
    _syncComposerHeight();
    _rebuild();
}

void AssistantBubble::_syncComposerHeight() {
    auto* field = static_cast<BubbleComposerField*>(_field);
    const int lines = field->linesShown();
    const int height = field->heightForLines(lines);
    field->setVerticalScrollBarPolicy(lines >= 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (field->height() != height || field->minimumHeight() != height) {
        field->setFixedHeight(height);
        _fitCard();
    }
}

void AssistantBubble::_rebuild() {
    const AssistantBubbleState& s = *_state;
    // Banner.
    _banner->setVisible(s.error().has_value());
    _bannerLabel->setText(s.error().value_or(QString()));

    // Conversation column, built afresh.
    while (QLayoutItem* item = _columnLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (s.reply() && !s.reply()->isEmpty()) {
        auto* view = new AssistantMarkdownView(*s.reply(), _column);
        view->setObjectName(QStringLiteral("bubbleReply"));
        _columnLayout->addWidget(view);
    }
    if (s.undo()) {
        auto* undo = new BubbleTextButton(s.undoing() ? QStringLiteral("Undoing") : QStringLiteral("Undo changes"), _column);
        undo->setObjectName(QStringLiteral("bubbleUndo"));
        undo->setEnabled(!s.undoing());
        QPointer<AssistantBubbleState> state(_state);
        connect(undo, &QAbstractButton::clicked, this, [state] {
            if (state) runUnawaited(state->_undoTurn());
        });
        _columnLayout->addWidget(undo, 0, Qt::AlignLeft);
    }
    for (const AssistantBubbleItem& item : s.items()) _columnLayout->addWidget(new SimpleItemCard(item, _column));
    if (s.mode() == AssistantMode::recording) _columnLayout->addWidget(new BubbleStrip(kRecordingStrip, false, _column));
    if (s.mode() == AssistantMode::thinking) _columnLayout->addWidget(new BubbleStrip(kThinkingStrip, true, _column));
    _columnLayout->addStretch(1);
    _scroll->setVisible(s.showsConversation());

    // The composer sits lower, with more room above, while nothing else shows.
    const bool alone = !s.error() && !s.showsConversation();
    _cardLayout->setContentsMargins(14, alone ? 26 : 14, 14, 14);

    auto* mic = static_cast<BubbleRoundButton*>(_mic);
    if (s.recording()) {
        mic->setLook(BubbleRoundButton::Look::filled, [](QPainter& p, const QRectF& r, const QColor& c) {
            paintGlyph(p, r, QStringLiteral("mic"), c);
        });
        mic->setToolTip(QStringLiteral("Stop & send"));
        mic->setAccessibleName(QStringLiteral("Stop & send"));
    } else {
        mic->setLook(BubbleRoundButton::Look::outlined, paintOutlinedMic);
        mic->setToolTip(QStringLiteral("Speak to Tamvo"));
        mic->setAccessibleName(QStringLiteral("Speak to Tamvo"));
    }
    _fab->setMode(s.mode());
    _fitCard();
    // Text layouts settle on the next pass; fit again then.
    QTimer::singleShot(0, this, [this] { _fitCard(); });
}

void AssistantBubble::_fitCard() {
    _columnLayout->invalidate();
    _scroll->updateGeometry();
    _cardLayout->invalidate();
    const int inner = kCardWidth;
    int natural = _cardLayout->hasHeightForWidth() ? _cardLayout->totalHeightForWidth(inner)
                                                     : _cardLayout->totalSizeHint().height();
    natural = std::clamp(natural, 60, kCardMaxHeight);
    const int width = kOverhang + kCardWidth + AssistantFab::kMargin;
    const int height = kOverhang + natural + kGap + AssistantFab::kSide + AssistantFab::kMargin;
    _card->setGeometry(kOverhang, kOverhang, kCardWidth, natural);
    _close->move(kOverhang + kCardWidth - _close->width() + 8, kOverhang - 8);
    _close->raise();
    if (size() != QSize(width, height)) resize(width, height);
    _fab->place();
    place();
}

void AssistantBubble::place() {
    const QWidget* area = parentWidget();
    if (!area) return;
    move(area->width() - width(), std::max(0, area->height() - height()));
    raise();
}

bool AssistantBubble::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == _column && event->type() == QEvent::LayoutRequest) QTimer::singleShot(0, this, [this] { _fitCard(); });
    return QWidget::eventFilter(watched, event);
}

void AssistantBubble::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_focusAsked) return;
    _focusAsked = true;
    // The composer takes the focus after the first frame.
    QPointer<QPlainTextEdit> field(_field);
    onNextLoopTurn([field] {
        if (field) field->setFocus(Qt::OtherFocusReason);
    });
}

QString AssistantBubble::bannerText() const { return _banner->isVisibleTo(this) ? _bannerLabel->text() : QString(); }

bool AssistantBubble::conversationShown() const { return _scroll->isVisibleTo(this); }

QList<QWidget*> AssistantBubble::conversationWidgets() const {
    QList<QWidget*> widgets;
    for (int i = 0; i < _columnLayout->count(); ++i) {
        if (QWidget* w = _columnLayout->itemAt(i)->widget()) widgets.append(w);
    }
    return widgets;
}

AssistantMarkdownView* AssistantBubble::replyView() const {
    for (QWidget* w : conversationWidgets()) {
        if (auto* view = qobject_cast<AssistantMarkdownView*>(w)) return view;
    }
    return nullptr;
}

QWidget* AssistantBubble::undoButton() const {
    for (QWidget* w : conversationWidgets()) {
        if (w->objectName() == QLatin1String("bubbleUndo")) return w;
    }
    return nullptr;
}

QList<SimpleItemCard*> AssistantBubble::itemCards() const {
    QList<SimpleItemCard*> cards;
    for (QWidget* w : conversationWidgets()) {
        if (auto* card = qobject_cast<SimpleItemCard*>(w)) cards.append(card);
    }
    return cards;
}

}  // namespace tamvo
