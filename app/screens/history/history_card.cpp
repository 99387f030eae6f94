#include "screens/history/history_card.h"

#include "clock/clock.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_chip.h"
#include "widgets/desk/loading_block.h"
#include "widgets/desk/quiet_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {

using deskboard::plainLabel;

TextStyle mutedStyle(qreal size) { return Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = size}); }

QuietButton* button(const QString& text, const QString& name, bool enabled, std::function<void()> onTap) {
    auto* b = new QuietButton(text);
    b->setObjectName(name);
    b->setEnabled(enabled);
    QObject::connect(b, &QuietButton::clicked, b, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
    return b;
}

}  // namespace

QString historyWhenLabel(const std::optional<QDateTime>& at, const QDateTime& now) {
    if (!at || !at->isValid()) return {};
    const QDateTime local = at->toLocalTime();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == now.toLocalTime().date()) return time;
    return QStringLiteral("%1/%2 %3").arg(local.date().month()).arg(local.date().day()).arg(time);
}

HistoryCard::HistoryCard(const DictateSession& take, const std::vector<VoicePreset>& presets, bool busy, bool pickerOpen,
                         Actions actions, QWidget* parent)
    : DeskCard(new QWidget, QMargins(16, 14, 16, 14), false, parent) {
    setObjectName(QStringLiteral("historyCard-") + take.id);
    auto* column = new QVBoxLayout(child());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* chip = new DeskChip(take.presetLabel.isEmpty() ? QStringLiteral("TAKE") : take.presetLabel);
    chip->setObjectName(QStringLiteral("historyPreset"));
    top->addWidget(chip);
    if (const QString when = historyWhenLabel(take.createdAt, clock().now()); !when.isEmpty())
        top->addWidget(plainLabel(when, QStringLiteral("historyWhen"), mutedStyle(12)));
    if (!take.appLabel.isEmpty())
        top->addWidget(plainLabel(QStringLiteral("→ ") + take.appLabel, QStringLiteral("historyApp"), mutedStyle(12)));
    top->addStretch(1);
    if (busy) {
        auto* spinner = new LoadingBlock;
        spinner->setObjectName(QStringLiteral("historyBusy"));
        top->addWidget(spinner);
    }
    column->addLayout(top);

    QLabel* text = plainLabel(take.text.isEmpty() ? QStringLiteral("(empty)") : take.text, QStringLiteral("historyText"),
                              Canvas::sansFont({.fontSize = 14, .height = 1.45}));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(button(QStringLiteral("Copy"), QStringLiteral("historyCopy"), !busy, actions.copy));
    buttons->addWidget(button(QStringLiteral("Paste again"), QStringLiteral("historyPaste"), !busy, actions.paste));
    buttons->addWidget(button(pickerOpen ? QStringLiteral("Cancel run") : QStringLiteral("Run again…"),
                              QStringLiteral("historyRunToggle"), !busy, actions.togglePicker));
    buttons->addStretch(1);
    column->addLayout(buttons);

    if (pickerOpen) {
        column->addWidget(plainLabel(QStringLiteral("Run the spoken text through a Voice Preset, then paste."),
                                     QStringLiteral("historyPickerHint"), mutedStyle(12)));
        auto* choices = new QHBoxLayout;
        choices->setSpacing(8);
        for (const VoicePreset& preset : presets) {
            auto run = actions.runPreset;
            choices->addWidget(button(preset.shortLabel, QStringLiteral("historyPreset-") + preset.id, !busy, [run, preset] {
                if (run) run(preset);
            }));
        }
        choices->addStretch(1);
        column->addLayout(choices);
    }
}

}  // namespace tamvo
