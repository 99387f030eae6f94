#include "widgets/desk/key_chip.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>

namespace tamvo {

KeyChip::KeyChip(const QString& keys, const QString& label, QWidget* parent)
    : QWidget(parent), _keys(new QLabel(keys, this)), _label(new QLabel(label, this)) {
    setObjectName(QStringLiteral("keyChip"));
    _keys->setObjectName(QStringLiteral("keyChipKeys"));
    _label->setObjectName(QStringLiteral("keyChipLabel"));

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const TextStyle keyStyle = Canvas::sansFont({.fontSize = 9.5, .fontWeight = 700});
    mono.setPointSizeF(keyStyle.font.pointSizeF());
    mono.setWeight(QFont::Bold);
    mono.setFixedPitch(true);
    mono.setStyleHint(QFont::Monospace);
    _keys->setFont(mono);
    _keys->setAlignment(Qt::AlignCenter);
    _keys->setContentsMargins(5, 1, 5, 1);
    _keys->setStyleSheet(QStringLiteral("QLabel#keyChipKeys { background: %1; color: %2; border: 1px solid %3; "
                                        "border-radius: 4px; }")
                             .arg(deskpaint::css(Canvas::card), deskpaint::css(Canvas::ink),
                                  deskpaint::css(Canvas::hairline)));
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 10.5}).applyTo(*_label);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(_keys);
    row->addWidget(_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString KeyChip::keys() const { return _keys->text(); }
QString KeyChip::label() const { return _label->text(); }
void KeyChip::setKeys(const QString& keys) { _keys->setText(keys); }
void KeyChip::setLabel(const QString& label) { _label->setText(label); }

}  // namespace tamvo
