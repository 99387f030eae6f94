#include "screens/setup/permission_row.h"

#include "screens/setup/permission_items.h"
#include "theme/canvas.h"
#include "widgets/desk/primary_button.h"
#include "widgets/lightning_mark.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tamvo {

namespace {

const QMargins kCardPadding(16, 14, 16, 14);

// The card's inside: a leading widget, then a title over a line of explanation, then `trailing`.
QWidget* cardContent(QWidget* leading, const QString& name, const QString& title, const QString& explanation,
                     QWidget* trailing, QWidget* below = nullptr) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    leading->setParent(content);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(setupLabel(title, name + QStringLiteral("-title"), Canvas::sansFont({.fontSize = 15, .fontWeight = 600}),
                                 content));
    texts->addWidget(setupLabel(explanation, name + QStringLiteral("-explanation"),
                                 Canvas::sansFont({.color = QColor(Canvas::muted), .fontSize = 13}), content));
    if (below) {
        below->setParent(content);
        texts->addWidget(below);
    }
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(content);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return content;
}

}  // namespace

QLabel* setupLabel(const QString& text, const QString& name, const TextStyle& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    style.applyTo(*label);
    return label;
}

QProgressBar* setupProgressBar(const QString& name, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; } QProgressBar::chunk { background: %2; }")
                           .arg(QColor::fromRgba(Canvas::line).name(), QColor::fromRgba(Canvas::accent).name()));
    return bar;
}

PermissionBadge::PermissionBadge(QString iconName, QString fallbackText, QColor color, QWidget* parent)
    : QWidget(parent), _iconName(std::move(iconName)), _fallback(std::move(fallbackText)), _color(color) {
    setFixedSize(kSide, kSide);
}

void PermissionBadge::setColor(QColor color) {
    if (_color == color) return;
    _color = color;
    update();
}

QSize PermissionBadge::sizeHint() const { return {kSide, kSide}; }

void PermissionBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = _color;
    wash.setAlphaF(0.14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawEllipse(rect());

    const QIcon icon = QIcon::fromTheme(_iconName);
    const QRect inner(kSide / 4, kSide / 4, kSide / 2, kSide / 2);
    if (!icon.isNull()) {
        // Theme icons come in their own colours; the badge's colour goes over their shape.
        QPixmap shape = icon.pixmap(inner.size(), devicePixelRatioF());
        QPainter tint(&shape);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shape.rect(), _color);
        tint.end();
        painter.drawPixmap(inner, shape);
        return;
    }
    QFont font = painter.font();
    font.setPixelSize(kSide / 2 - 2);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(_color);
    painter.drawText(rect(), Qt::AlignCenter, _fallback);
}

PermissionRow::PermissionRow(const PermissionItem& item, bool granted, const QString& help, QWidget* parent,
                             bool settings)
    : DeskCard(nullptr, kCardPadding, false, parent), _key(item.key), _granted(granted) {
    const QString name = QStringLiteral("permission-") + item.key;
    setObjectName(name);
    auto* badge = new PermissionBadge(item.iconName, item.title.left(1),
                                      QColor(granted ? Canvas::success : Canvas::accent));
    badge->setObjectName(name + QStringLiteral("-icon"));
    QWidget* trailing = nullptr;
    QLabel* helpLabel = nullptr;
    if (granted) {
        auto* check = new QLabel(QStringLiteral("✓"));
        check->setObjectName(name + QStringLiteral("-granted"));
        check->setAccessibleName(item.title + QStringLiteral(" allowed"));
        Canvas::sansFont({.color = QColor(Canvas::success), .fontSize = 20, .fontWeight = 700}).applyTo(*check);
        trailing = check;
    } else if (!help.isEmpty()) {
        // No request can grant it here: say what does, in words the user can copy (a command).
        helpLabel = setupLabel(help, name + QStringLiteral("-help"),
                               Canvas::sansFont({.color = QColor(Canvas::accent), .fontSize = 13, .fontWeight = 600}));
        helpLabel->setTextFormat(Qt::PlainText);
        helpLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        helpLabel->setAccessibleName(item.title + QStringLiteral(" missing: ") + help);
        if (settings) {
            _allow = new PrimaryButton(QStringLiteral("Open Sound Settings"));
            _allow->setObjectName(name + QStringLiteral("-settings"));
            _allow->setAccessibleName(QStringLiteral("Open Sound Settings for ") + item.title);
            connect(_allow, &PrimaryButton::clicked, this, [this] { emit allowRequested(_key); });
            trailing = _allow;
        }
    } else {
        _allow = new PrimaryButton(QStringLiteral("Allow"));
        _allow->setObjectName(name + QStringLiteral("-allow"));
        _allow->setAccessibleName(QStringLiteral("Allow ") + item.title);
        connect(_allow, &PrimaryButton::clicked, this, [this] { emit allowRequested(_key); });
        trailing = _allow;
    }
    setChild(cardContent(badge, name, item.title, item.explanation, trailing, helpLabel));
}

void PermissionRow::setAllowEnabled(bool enabled) {
    if (_allow) _allow->setEnabled(enabled);
}

const QString AppDragHandle::kAccessibleName = QStringLiteral("Drag Tamvo into the app list of the desktop settings");

AppDragHandle::AppDragHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("permission-app-drag-handle"));
    setAccessibleName(kAccessibleName);
    setToolTip(kAccessibleName);
    setCursor(Qt::OpenHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* logo = new LightningMark(LightningMark::kFontPixelSize, this);
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(logo);
}

void AppDragHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) _pressedAt = event->position().toPoint();
    event->accept();
}

void AppDragHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressedAt || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *_pressedAt).manhattanLength() < QApplication::startDragDistance()) return;
    _pressedAt.reset();
    emit dragStarted();
}

void AppDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    _pressedAt.reset();
    event->accept();
}

AppDragTile::AppDragTile(QWidget* parent) : DeskCard(nullptr, kCardPadding, false, parent) {
    const QString name = QStringLiteral("permission-app-drag");
    setObjectName(name);
    _handle = new AppDragHandle;
    setChild(cardContent(_handle, name, QStringLiteral("Tamvo missing from the list?"),
                         QStringLiteral("Drag this icon into the app list of the desktop settings, then turn Tamvo on."),
                         nullptr));
}

}  // namespace tamvo
