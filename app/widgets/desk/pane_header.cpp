#include "widgets/desk/pane_header.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {
constexpr int kTile = 32;
constexpr int kTileIcon = 18;
}  // namespace

PaneHeader::PaneHeader(const QString& title, const QString& subtitle, const QIcon& icon, QWidget* parent)
    : QWidget(parent), _tile(new QLabel(this)), _title(new QLabel(title, this)), _subtitle(new QLabel(subtitle, this)) {
    setObjectName(QStringLiteral("paneHeader"));
    _tile->setObjectName(QStringLiteral("paneHeaderIcon"));
    _title->setObjectName(QStringLiteral("paneHeaderTitle"));
    _subtitle->setObjectName(QStringLiteral("paneHeaderSubtitle"));
    _tile->setFixedSize(kTile, kTile);
    _tile->setAlignment(Qt::AlignCenter);
    _tile->setStyleSheet(QStringLiteral("QLabel#paneHeaderIcon { background: %1; border: 1px solid %2; "
                                        "border-radius: 9px; }")
                             .arg(deskpaint::css(deskpaint::faded(Canvas::accent, 0.10)),
                                  deskpaint::css(deskpaint::faded(Canvas::accent, 0.22))));
    Canvas::sansFont({.fontSize = 20, .fontWeight = 700}).applyTo(*_title);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 13}).applyTo(*_subtitle);
    _subtitle->setWordWrap(true);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(_tile, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    setIcon(icon);
}

QString PaneHeader::title() const { return _title->text(); }
QString PaneHeader::subtitle() const { return _subtitle->text(); }
bool PaneHeader::hasIcon() const { return !_tile->isHidden(); }
void PaneHeader::setTitle(const QString& title) { _title->setText(title); }
void PaneHeader::setSubtitle(const QString& subtitle) { _subtitle->setText(subtitle); }

void PaneHeader::setIcon(const QIcon& icon) {
    _tile->setPixmap(deskpaint::tintedIcon(icon, kTileIcon, QColor::fromRgba(Canvas::accent), devicePixelRatioF()));
    _tile->setHidden(icon.isNull());
}

}  // namespace tamvo
