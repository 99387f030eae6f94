#include "screens/dictate/widgets/preset_reorder_list.h"

#include "screens/dictate/widgets/preset_editor_state.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/desk_chip.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/empty_hint.h"
#include "widgets/desk/quiet_button.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tamvo {

namespace {

const QString kRowMime = QStringLiteral("application/x-tamvo-preset-row");

// The grip of a row: pressing and moving it drags the row.
class DragGrip : public QLabel {
public:
    DragGrip(int index, bool enabled) : QLabel(QStringLiteral("⠿")), _index(index) {
        setObjectName(QStringLiteral("presetGrip"));
        setToolTip(QStringLiteral("Drag to reorder"));
        setEnabled(enabled);
        setCursor(enabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { _pressedAt = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!isEnabled() || !(event->buttons() & Qt::LeftButton)) return;
        if ((event->position().toPoint() - _pressedAt).manhattanLength() < QApplication::startDragDistance()) return;
        auto* data = new QMimeData;
        data->setData(kRowMime, QByteArray::number(_index));
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction);
    }

private:
    int _index;
    QPoint _pressedAt;
};

}  // namespace

PresetReorderList::PresetReorderList(Inputs inputs, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _sorted(sortedPresets(_inputs.presets)) {
    setObjectName(QStringLiteral("presetReorderList"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Presets"));
    title->setFont(Canvas::sansFont({.fontSize = 15, .fontWeight = 700}).font);
    heading->addWidget(title, 1);
    auto* create = new QuietButton(QStringLiteral("New preset"));
    create->setObjectName(QStringLiteral("presetListCreate"));
    create->setEnabled(!_inputs.busy && _inputs.onCreate);
    if (_inputs.onCreate) connect(create, &QuietButton::clicked, this, [f = _inputs.onCreate] { f(); }, Qt::QueuedConnection);
    heading->addWidget(create);
    column->addLayout(heading);
    auto* hint = new QLabel(_inputs.hint);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    column->addWidget(hint);
    if (_sorted.empty()) column->addWidget(new EmptyHint(QStringLiteral("No presets yet.")));

    for (int i = 0; i < static_cast<int>(_sorted.size()); ++i) {
        const VoicePreset& preset = _sorted[i];
        const bool active = _inputs.activeId && *_inputs.activeId == preset.id;
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("presetRow"));
        body->setProperty("presetId", preset.id.isEmpty() ? QStringLiteral("new-") + QString::number(i) : preset.id);
        auto* row = new QHBoxLayout(body);
        row->addWidget(new DragGrip(i, !_inputs.busy));
        auto* badge = new QLabel(QString::number(i + 1));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(36, 36);
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; font-weight: 700;")
                                 .arg(deskpaint::css(active ? Canvas::accent : Canvas::line),
                                      deskpaint::css(active ? Canvas::card : Canvas::muted)));
        row->addWidget(badge);
        auto* texts = new QVBoxLayout;
        auto* names = new QHBoxLayout;
        auto* name = new QLabel(preset.name);
        name->setFont(Canvas::sansFont({.fontSize = 13.5, .fontWeight = 600}).font);
        names->addWidget(name);
        auto* label = new QLabel(preset.shortLabel.toUpper());
        label->setFont(Canvas::sansFont({.fontSize = 10, .fontWeight = 700, .letterSpacing = 0.6}).font);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::accent)));
        names->addWidget(label);
        if (active) names->addWidget(new DeskChip(QStringLiteral("Active"), true));
        names->addStretch(1);
        texts->addLayout(names);
        QString summary = preset.statusSummary();
        const QString shortcut = _inputs.shortcutLabel ? _inputs.shortcutLabel(preset) : QStringLiteral("None");
        if (shortcut != QLatin1String("None")) summary += QStringLiteral(" · ") + shortcut;
        auto* line = new QLabel(summary);
        line->setObjectName(QStringLiteral("presetSummary"));
        line->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
        texts->addWidget(line);
        row->addLayout(texts, 1);
        if (!active && !_inputs.busy && _inputs.onUse) {
            auto* use = new QuietButton(QStringLiteral("Use"));
            use->setObjectName(QStringLiteral("presetUse"));
            // Every row but the active one has it: a screen reader says whose it is.
            use->setAccessibleDescription(preset.name);
            connect(use, &QuietButton::clicked, this, [f = _inputs.onUse, id = preset.id] { f(id); }, Qt::QueuedConnection);
            row->addWidget(use);
        }
        auto* card = new DeskCard(body, QMargins(12, 8, 12, 8));
        // The keyboard finds the row and its buttons again when the list is drawn anew.
        card->setProperty("focusKey", QStringLiteral("preset:") + body->property("presetId").toString());
        // Read by its name and what it does, not by every mark it shows (the grip, its number).
        card->setAccessibleName(preset.name);
        card->setAccessibleDescription(summary);
        if (!_inputs.busy && _inputs.onOpen) {
            card->setTappable(true);
            connect(card, &DeskCard::tapped, this, [f = _inputs.onOpen, preset] { f(preset); }, Qt::QueuedConnection);
        }
        column->addWidget(card);
        _rows.push_back(card);
    }
}

void PresetReorderList::drop(int oldIndex, int newIndex) {
    if (_inputs.busy || !_inputs.onReorder) return;
    _inputs.onReorder(movedPresets(_sorted, oldIndex, newIndex));
}

int PresetReorderList::insertionPointAt(int y) const {
    int index = 0;
    for (QWidget* row : _rows)
        if (row->geometry().center().y() < y) ++index;
    return index;
}

void PresetReorderList::dragEnterEvent(QDragEnterEvent* event) {
    if (!_inputs.busy && event->mimeData()->hasFormat(kRowMime)) event->acceptProposedAction();
}

void PresetReorderList::dragMoveEvent(QDragMoveEvent* event) {
    if (!_inputs.busy && event->mimeData()->hasFormat(kRowMime)) event->acceptProposedAction();
}

void PresetReorderList::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(kRowMime)) return;
    event->acceptProposedAction();
    const int oldIndex = event->mimeData()->data(kRowMime).toInt();
    const int newIndex = insertionPointAt(event->position().toPoint().y());
    // Later: the reorder rebuilds the pane, and with it this list.
    QMetaObject::invokeMethod(this, [this, oldIndex, newIndex] { drop(oldIndex, newIndex); }, Qt::QueuedConnection);
}

}  // namespace tamvo
