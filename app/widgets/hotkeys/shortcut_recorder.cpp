#include "widgets/hotkeys/shortcut_recorder.h"

#include "native/capture_channel.h"
#include "native/hotkey_bindings.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/pill_label.h"
#include "widgets/desk/quiet_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

// The chord a slot holds, in a fully rounded pill with a thin border.
class ChordPill : public PillLabel {
public:
    ChordPill(const QString& text, QWidget* parent) : PillLabel(text, parent) {
        setObjectName(QStringLiteral("shortcutChord"));
        setTextFont(Canvas::sansFont({.fontSize = 12, .fontWeight = 600}).font);
        setPadding(10, 4);
        setColours(QColor::fromRgba(Canvas::card), QColor::fromRgba(Canvas::ink), QColor::fromRgba(Canvas::line));
    }
};

void cancelRecording() {
    // Fire and forget: the plug-in answers the pending recording with the empty chord.
    CaptureChannel::cancelHotkeyCapture();
}

}  // namespace

EncodableMap emptyHotkeyChord() {
    return EncodableMap{{QStringLiteral("keyCode"), 0},
                        {QStringLiteral("carbonModifiers"), 0},
                        {QStringLiteral("tapCount"), 1},
                        {QStringLiteral("display"), QStringLiteral("None")}};
}

QCoro::Task<std::optional<EncodableMap>> recordHotkeyChord() {
    EncodableMap answer = co_await CaptureChannel::captureHotkey();
    const EncodableValue value(answer);
    if (!isHotkeyChordSet(&value)) co_return std::nullopt;
    co_return answer;
}

ShortcutRecorderRow::ShortcutRecorderRow(Fields fields, QWidget* parent) : QWidget(parent), _fields(std::move(fields)) {
    setObjectName(QStringLiteral("shortcutRecorderRow"));
    // The keyboard finds the row's own button again when the pane is drawn anew.
    setProperty("focusKey", QStringLiteral("shortcut:") + _fields.label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(8);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* label = new QLabel(_fields.label, this);
    label->setObjectName(QStringLiteral("shortcutLabel"));
    label->setFont(Canvas::sansFont({.fontSize = 13, .fontWeight = 600}).font);
    texts->addWidget(label);
    if (!_fields.description.isEmpty()) {
        auto* description = new QLabel(_fields.description, this);
        description->setObjectName(QStringLiteral("shortcutDescription"));
        description->setWordWrap(true);
        description->setFont(Canvas::sansFont({.fontSize = 11.5}).font);
        description->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
        texts->addWidget(description);
    }
    row->addLayout(texts, 1);

    _chord = new ChordPill(_fields.chordLabel, this);
    // A screen reader says the chord ("Alt ×2") and the slot it belongs to.
    _chord->setAccessibleDescription(_fields.label);
    row->addWidget(_chord, 0, Qt::AlignVCenter);

    _record = new QuietButton(_fields.listening ? QStringLiteral("Listening…") : QStringLiteral("Record"), this);
    _record->setObjectName(QStringLiteral("shortcutRecord"));
    // Every row has a Record, a Reset and maybe a Cancel: the row's label tells them apart. Tab
    // reaches Record, not the chord: it says what the slot holds now.
    _record->setAccessibleDescription(_fields.label + QStringLiteral(": ") + _fields.chordLabel);
    _record->setEnabled(!_fields.listening && _fields.onRecord);
    if (_fields.onRecord)
        connect(_record, &QuietButton::clicked, this, [action = _fields.onRecord] { action(); }, Qt::QueuedConnection);
    row->addWidget(_record);

    _cancel = nullptr;
    if (_fields.listening) {
        _cancel = new QuietButton(QStringLiteral("Cancel"), this);
        _cancel->setObjectName(QStringLiteral("shortcutCancel"));
        _cancel->setAccessibleDescription(_fields.label);
        connect(_cancel, &QuietButton::clicked, this, &cancelRecording);
        row->addWidget(_cancel);
    }

    _reset = new QuietButton(QStringLiteral("Reset"), this);
    _reset->setObjectName(QStringLiteral("shortcutReset"));
    _reset->setAccessibleDescription(_fields.label);
    const std::function<void()> reset = _fields.onReset ? _fields.onReset : _fields.onClear;
    _reset->setEnabled(static_cast<bool>(reset));
    // Queued: the action usually rebuilds the pane, and with it this row.
    if (reset) connect(_reset, &QuietButton::clicked, this, [reset] { reset(); }, Qt::QueuedConnection);
    row->addWidget(_reset);
}

QString ShortcutRecorderRow::chordText() const { return _chord->text(); }

void ShortcutRecorderRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    deskpaint::fillRounded(painter, QRectF(rect()), 12, deskpaint::faded(Canvas::line, 0.55));
}

}  // namespace tamvo
