#include "screens/assistant/session_row.h"

#include "screens/assistant/assistant_activity_state.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/tap_surface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamvo {

namespace {

using deskboard::plainLabel;

QPushButton* textButton(const QString& text, const QString& name, bool outlined, bool enabled, std::function<void()> onTap) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setEnabled(enabled);
    b->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    b->setFlat(!outlined);
    b->setStyleSheet(outlined ? QStringLiteral("QPushButton{border:1px solid #d8d2c6;border-radius:8px;padding:4px 10px;color:#1a1815}"
                                               "QPushButton:disabled{color:#a09a90}")
                              : QStringLiteral("QPushButton{border:none;padding:2px 8px;color:#8b6b3d}"
                                               "QPushButton:disabled{color:#a09a90}"));
    if (outlined) b->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo-symbolic")));
    QObject::connect(b, &QPushButton::clicked, b, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
    return b;
}

class Head : public TapSurface {
public:
    Head() = default;
};

class Bar : public QWidget {
public:
    explicit Bar(int height) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(Canvas::line));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

ActivityLoadingRows::ActivityLoadingRows(bool compact, QWidget* parent) : QWidget(parent), _compact(compact) {
    setObjectName(compact ? QStringLiteral("activityLoadingCompact") : QStringLiteral("activityLoading"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 6 : 10);
    for (int i = 0; i < (compact ? 2 : 3); ++i) column->addWidget(new Bar(compact ? 14 : 56));
}

SessionRow::SessionRow(Inputs in, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sessionRow-") + in.summary.id);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto* head = new Head;
    head->setObjectName(QStringLiteral("sessionHead"));
    head->setTappable(true);
    connect(head, &TapSurface::tapped, head, [toggle = in.onToggle] {
        if (toggle) toggle();
    });
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(10);
    auto* caret = new QLabel;
    caret->setObjectName(in.expanded ? QStringLiteral("caretDown") : QStringLiteral("caretRight"));
    caret->setPixmap(QIcon::fromTheme(in.expanded ? QStringLiteral("pan-down-symbolic") : QStringLiteral("pan-end-symbolic"))
                         .pixmap(16, 16));
    headRow->addWidget(caret);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(activitytext::title(in.summary), QStringLiteral("sessionTitle"),
                               Canvas::sansFont({.fontSize = 14, .fontWeight = 600}));
    title->setMinimumWidth(40);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    texts->addWidget(plainLabel(activitytext::when(in.summary.updatedAt) + QStringLiteral("  ·  ") +
                                    activitytext::changes(in.summary.actionCount),
                                QStringLiteral("sessionMeta"),
                                Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 12})));
    headRow->addLayout(texts, 1);
    const bool undoable = in.summary.undoableCount > 0;
    headRow->addWidget(textButton(undoable ? QStringLiteral("Undo session") : QStringLiteral("Undone"),
                                  QStringLiteral("undoSession"), true, bool(in.onUndoSession) && !in.busyId,
                                  in.onUndoSession));
    column->addWidget(head);

    if (!in.expanded) return;
    if (!in.actions) {
        column->addWidget(new ActivityLoadingRows(true));
        return;
    }
    for (const AssistantAction& action : *in.actions) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(26, 0, 0, 0);
        line->setSpacing(8);
        auto* icon = new QLabel;
        icon->setPixmap(QIcon::fromTheme(activitytext::iconName(action.itemKind)).pixmap(14, 14));
        line->addWidget(icon);
        QLabel* text = plainLabel(activitytext::actionLine(action), QStringLiteral("actionLine"), Canvas::sansFont({.fontSize = 13}));
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(text, 1);
        auto undo = in.onUndoAction;
        line->addWidget(textButton(action.undone ? QStringLiteral("Undone") : QStringLiteral("Undo"),
                                   QStringLiteral("undoAction-") + action.id, false, !action.undone && !in.busyId,
                                   [undo, action] {
                                       if (undo) undo(action);
                                   }));
        column->addLayout(line);
    }
}

void SessionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(Canvas::paper));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace tamvo
