#include "widgets/desk/details_section.h"

#include "theme/canvas.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamvo {

DetailsSection::DetailsSection(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name + QStringLiteral("Details"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _toggle = new QToolButton(this);
    _toggle->setObjectName(name + QStringLiteral("DetailsToggle"));
    _toggle->setText(QStringLiteral("Details"));
    _toggle->setAccessibleName(QStringLiteral("Details"));
    _toggle->setCheckable(true);
    _toggle->setAutoRaise(true);
    _toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _toggle->setArrowType(Qt::RightArrow);
    _toggle->setCursor(Qt::PointingHandCursor);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 12, .fontWeight = 600}).applyTo(*_toggle);
    column->addWidget(_toggle, 0, Qt::AlignLeft);
    _text = new QLabel(this);
    _text->setObjectName(name);
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::muted), .fontSize = 12}).applyTo(*_text);
    _text->hide();
    column->addWidget(_text);
    connect(_toggle, &QToolButton::toggled, this, &DetailsSection::setOpened);
}

void DetailsSection::setText(const QString& text) { _text->setText(text); }

QString DetailsSection::text() const { return _text->text(); }

bool DetailsSection::opened() const { return _toggle->isChecked(); }

void DetailsSection::setOpened(bool opened) {
    if (_toggle->isChecked() != opened) _toggle->setChecked(opened);
    _toggle->setArrowType(opened ? Qt::DownArrow : Qt::RightArrow);
    _text->setVisible(opened);
}

}  // namespace tamvo
