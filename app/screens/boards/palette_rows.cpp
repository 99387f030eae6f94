#include "screens/boards/palette_rows.h"

#include "platform/labels.h"
#include "screens/boards/board_kit.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tamvo {

namespace {

bool sameRow(const PaletteRow& a, const PaletteRow& b) {
    return a.entry == b.entry && a.depth == b.depth && a.hasChildren == b.hasChildren && a.expanded == b.expanded &&
           a.category == b.category && a.title == b.title && a.icon == b.icon && a.badge == b.badge && a.path == b.path &&
           a.header == b.header;
}

QFont headerFont() {
    return Canvas::sansFont({.color = boardkit::colour(Canvas::muted), .fontSize = 10, .fontWeight = 700, .letterSpacing = 0.6})
        .font;
}

}  // namespace

PaletteListModel::PaletteListModel(QObject* parent) : QAbstractListModel(parent) {}

bool PaletteListModel::setEntries(const std::vector<PaletteItem>& items) {
    std::vector<PaletteRow> rows;
    std::vector<int> rowOfEntry;
    rows.reserve(items.size());
    rowOfEntry.reserve(items.size());
    std::optional<PaletteCategory> section;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PaletteItem& item = items[i];
        PaletteRow row;
        if (section != item.category) {
            section = item.category;
            row.header = CommandPaletteState::sectionHeader(item.category);
        }
        row.title = oneLineDisplay(item.title);
        row.icon = item.icon;
        if (item.subtitle) row.badge = item.subtitle->toUpper();
        if (item.category == PaletteCategory::notes && item.nested && item.path) row.path = *item.path;
        row.category = item.category;
        row.entry = int(i);
        row.depth = item.depth;
        row.hasChildren = item.hasChildren;
        row.expanded = item.expanded;
        rowOfEntry.push_back(int(rows.size()));
        rows.push_back(std::move(row));
    }
    if (rows.size() == _rows.size() && std::equal(rows.begin(), rows.end(), _rows.begin(), sameRow)) return false;
    beginResetModel();
    _rows = std::move(rows);
    _rowOfEntry = std::move(rowOfEntry);
    endResetModel();
    return true;
}

int PaletteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant PaletteListModel::data(const QModelIndex& index, int role) const {
    const PaletteRow* line = row(index.row());
    if (!line || index.parent().isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return line->title;
    case Qt::AccessibleDescriptionRole: {
        // What a screen reader says after the title: the section it begins, the badge and, for a
        // nested note, its path.
        QStringList parts;
        if (!line->header.isEmpty()) parts << line->header.left(1) + line->header.mid(1).toLower();
        if (!line->badge.isEmpty()) parts << line->badge.toLower();
        if (!line->path.isEmpty()) parts << line->path;
        if (line->hasChildren) parts << (line->expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
        return parts.join(QStringLiteral(", "));
    }
    case RowRole: return QVariant::fromValue(static_cast<const void*>(line));
    default: return {};
    }
}

Qt::ItemFlags PaletteListModel::flags(const QModelIndex& index) const {
    if (!row(index.row())) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

const PaletteRow* PaletteListModel::row(int row) const {
    if (row < 0 || std::size_t(row) >= _rows.size()) return nullptr;
    return &_rows[std::size_t(row)];
}

int PaletteListModel::rowOfEntry(int entry) const {
    if (entry < 0 || std::size_t(entry) >= _rowOfEntry.size()) return -1;
    return _rowOfEntry[std::size_t(entry)];
}

QModelIndex PaletteListModel::indexOfEntry(int entry) const {
    const int at = rowOfEntry(entry);
    return at < 0 ? QModelIndex() : index(at);
}

int PaletteListModel::contentHeight() const {
    const auto headers = std::count_if(_rows.begin(), _rows.end(), [](const PaletteRow& line) { return !line.header.isEmpty(); });
    return int(headers) * PaletteRowDelegate::headerHeight() + int(_rows.size()) * PaletteRowDelegate::kRowHeight;
}

PaletteRowDelegate::PaletteRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    const TextStyle title = Canvas::sansFont({.fontSize = 14});
    _title = title.font;
    _ink = title.color;
    _selectedTitle = _title;
    _selectedTitle.setWeight(QFont::DemiBold);
    const TextStyle path = boardkit::muted(10);
    _muted = path.color;
    _path = path.font;
    _path.setStyleHint(QFont::Monospace);
    _path.setFamily(QStringLiteral("monospace"));
    _badge = Canvas::sansFont({.fontSize = 11, .fontWeight = 600}).font;
    _header = headerFont();
    _glyph = QFont(_title);
    _glyph.setPixelSize(13);
    _arrow = QFont();
    for (Face face : {Face::title, Face::selectedTitle, Face::path, Face::badge, Face::header, Face::arrow})
        _heights[int(face)] = int(std::ceil(QFontMetricsF(fontOf(face)).height()));
}

QPixmap PaletteRowDelegate::iconTile(const QString& icon, bool selected, qreal ratio) const {
    // Drawn once per icon and state: an emoji glyph is a picture the font decodes on every draw.
    const QString key = icon + (selected ? u'1' : u'0') + QString::number(ratio);
    if (const auto found = _tiles.constFind(key); found != _tiles.constEnd()) return *found;
    QPixmap tile(QSize(kTile, kTile) * ratio);
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The icon in its tile: accent with a light glyph when selected, muted on a quiet tile otherwise.
    p.setBrush(selected ? boardkit::colour(Canvas::accent) : boardkit::colour(Canvas::line));
    const QRectF box(0, 0, kTile, kTile);
    p.drawRoundedRect(box, 6, 6);
    p.setFont(_glyph);
    p.setPen(selected ? boardkit::colour(Canvas::card) : _muted);
    p.drawText(box, Qt::AlignCenter, icon);
    p.end();
    _tiles.insert(key, tile);
    return tile;
}

int PaletteRowDelegate::headerHeight() {
    static const int height = QFontMetrics(headerFont()).height();
    return height;
}

QRect PaletteRowDelegate::entryRect(const QRect& row, const PaletteRow& line) {
    return line.header.isEmpty() ? row : row.adjusted(0, headerHeight(), 0, 0);
}

QRect PaletteRowDelegate::arrowRect(const QRect& row, int depth) {
    return QRect(row.left() + 14 * depth + 8, row.top(), kArrowWidth, row.height());
}

QRectF PaletteRowDelegate::tileRect(const QRect& row, int depth) {
    return QRectF(arrowRect(row, depth).right() + 1 + 8, row.top() + (row.height() - kTile) / 2.0, kTile, kTile);
}

QSize PaletteRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* line = static_cast<const PaletteRow*>(index.data(PaletteListModel::RowRole).value<const void*>());
    return QSize(1, kRowHeight + (line && !line->header.isEmpty() ? headerHeight() : 0));
}

const QStaticText& PaletteRowDelegate::text(const QString& content, Face face, int width) const {
    // Texts are laid out once per content, face and width and drawn from the layout after that:
    // shaping is most of what drawing a row costs. Only rows in sight are ever drawn, so the cache
    // stays small; it starts afresh when a long session of queries fills it.
    QString key = QString::number(int(face)) + u'|' + QString::number(width) + u'|' + content;
    if (const auto found = _texts.constFind(key); found != _texts.constEnd()) return *found;
    if (_texts.size() > 2000) _texts.clear();
    const QFont& font = fontOf(face);
    const QString shown = width > 0 ? QFontMetrics(font).elidedText(content, Qt::ElideRight, width) : content;
    QStaticText laid(shown);
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.prepare(QTransform(), font);
    return *_texts.insert(std::move(key), std::move(laid));
}

const QFont& PaletteRowDelegate::fontOf(Face face) const {
    switch (face) {
    case Face::title: return _title;
    case Face::selectedTitle: return _selectedTitle;
    case Face::path: return _path;
    case Face::badge: return _badge;
    case Face::header: return _header;
    case Face::arrow: return _arrow;
    }
    return _title;
}

void PaletteRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* line = static_cast<const PaletteRow*>(index.data(PaletteListModel::RowRole).value<const void*>());
    if (!line) return;
    p->save();
    if (!line->header.isEmpty()) {
        p->setFont(_header);
        p->setPen(_muted);
        p->drawStaticText(QPointF(option.rect.left(), option.rect.top() + (headerHeight() - _heights[int(Face::header)]) / 2.0),
                          text(line->header, Face::header));
    }
    const QRect r = entryRect(option.rect, *line);
    const bool selected = option.state & QStyle::State_Selected;
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    if (selected) {
        p->setBrush(boardkit::colour(Canvas::accent, 0.14));
        p->drawRoundedRect(QRectF(r).adjusted(4, 1, -4, -1), 10, 10);
    }
    if (line->hasChildren) {
        const QRect arrow = arrowRect(r, line->depth);
        const QStaticText& glyph = text(line->expanded ? QStringLiteral("▾") : QStringLiteral("▸"), Face::arrow);
        p->setFont(_arrow);
        p->setPen(_ink);
        p->drawStaticText(QPointF(arrow.left() + (arrow.width() - glyph.size().width()) / 2.0,
                                  arrow.top() + (arrow.height() - _heights[int(Face::arrow)]) / 2.0),
                          glyph);
    }
    const QRectF tile = tileRect(r, line->depth);
    p->drawPixmap(tile.topLeft(), iconTile(line->icon, selected, p->device()->devicePixelRatioF()));

    int right = r.right() - 12;
    if (!line->badge.isEmpty()) {
        // The badge: a pill of the muted colour on a light tint of it.
        const QStaticText& badge = text(line->badge, Face::badge);
        const QSizeF size(std::ceil(badge.size().width()) + 16, _heights[int(Face::badge)] + 4);
        const QRectF pill(right + 1 - size.width(), r.top() + (r.height() - size.height()) / 2.0, size.width(), size.height());
        QColor tint = _muted;
        tint.setAlphaF(0.12);
        deskpaint::fillRounded(*p, pill, pill.height() / 2, tint);
        p->setFont(_badge);
        p->setPen(_muted);
        p->drawStaticText(QPointF(pill.left() + (pill.width() - badge.size().width()) / 2.0, pill.top() + 2), badge);
        right = int(pill.left()) - 8;
    }
    // The title on one line, and a nested note's path under it; both cut with an ellipsis.
    const int left = int(tile.right()) + 4 + 8;
    const int width = std::max(1, right - left + 1);
    const Face titleFace = selected ? Face::selectedTitle : Face::title;
    const int titleHeight = _heights[int(titleFace)];
    const int textHeight = titleHeight + (line->path.isEmpty() ? 0 : _heights[int(Face::path)]);
    const int top = r.top() + (r.height() - textHeight) / 2;
    p->setFont(fontOf(titleFace));
    p->setPen(_ink);
    p->drawStaticText(QPointF(left, top), text(line->title, titleFace, width));
    if (!line->path.isEmpty()) {
        p->setFont(_path);
        p->setPen(_muted);
        p->drawStaticText(QPointF(left, top + titleHeight), text(line->path, Face::path, width));
    }
    p->restore();
}

}  // namespace tamvo
