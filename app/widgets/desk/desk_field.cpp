#include "widgets/desk/desk_field.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace tamvo {

namespace {
constexpr int kSingleHeight = 44;
constexpr int kBoxRadius = 14;
constexpr int kPadX = 16;
constexpr int kPadY = 10;
}  // namespace

DeskField::DeskField(const QString& hint, const QString& label, int maxLines, QWidget* parent)
    : QWidget(parent), _label(new QLabel(label, this)), _maxLines(std::max(1, maxLines)) {
    setObjectName(QStringLiteral("deskField"));
    _label->setObjectName(QStringLiteral("deskFieldLabel"));
    Canvas::sansFont({.color = QColor::fromRgba(Canvas::ink), .fontSize = 12, .fontWeight = 600}).applyTo(*_label);
    _label->setHidden(label.isEmpty());

    const TextStyle inputStyle = Canvas::sansFont({.fontSize = 14});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(_label);
    QWidget* input = nullptr;
    if (_maxLines == 1) {
        _line = new QLineEdit(this);
        _line->setObjectName(QStringLiteral("deskFieldInput"));
        _line->setPlaceholderText(hint);
        _line->setFixedHeight(kSingleHeight);
        connect(_line, &QLineEdit::textChanged, this, &DeskField::textChanged);
        connect(_line, &QLineEdit::returnPressed, this, &DeskField::submitted);
        input = _line;
    } else {
        _multi = new QPlainTextEdit(this);
        _multi->setObjectName(QStringLiteral("deskFieldInput"));
        _multi->setPlaceholderText(hint);
        _multi->document()->setDocumentMargin(0);
        const qreal lineHeight = QFontMetricsF(inputStyle.font).lineSpacing();
        _multi->setFixedHeight(static_cast<int>(std::ceil(lineHeight * _maxLines)) + 2 * kPadY + 4);
        connect(_multi, &QPlainTextEdit::textChanged, this, [this] { emit textChanged(_multi->toPlainText()); });
        input = _multi;
    }
    inputStyle.applyTo(*input);
    // A screen reader names the field by its label, as the eye reads it; the hint is only an
    // example (read as the field's description).
    if (!label.isEmpty()) input->setAccessibleName(label);
    input->installEventFilter(this);
    column->addWidget(input);
    restyle();
}

QString DeskField::text() const { return _line ? _line->text() : _multi->toPlainText(); }

void DeskField::setText(const QString& text) {
    if (_line) _line->setText(text);
    else _multi->setPlainText(text);
}

QString DeskField::hint() const { return _line ? _line->placeholderText() : _multi->placeholderText(); }
QString DeskField::label() const { return _label->text(); }
QWidget* DeskField::editor() const { return _line ? static_cast<QWidget*>(_line) : _multi; }

bool DeskField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        _focused = event->type() == QEvent::FocusIn;
        restyle();
    }
    return QWidget::eventFilter(watched, event);
}

void DeskField::restyle() {
    // A pill for one line, a rounded box for several; the border shows only while focused.
    const int radius = _line ? kSingleHeight / 2 : kBoxRadius;
    const QString border = _focused ? QStringLiteral("1.5px solid %1").arg(deskpaint::css(Canvas::accent))
                                    : QStringLiteral("1.5px solid transparent");
    const QString type = _line ? QStringLiteral("QLineEdit") : QStringLiteral("QPlainTextEdit");
    editor()->setStyleSheet(QStringLiteral("%1#deskFieldInput { background: %2; color: %3; border: %4; "
                                           "border-radius: %5px; padding: %6px %7px; }")
                                .arg(type, deskpaint::css(Canvas::line), deskpaint::css(Canvas::ink), border)
                                .arg(radius)
                                .arg(_line ? 0 : kPadY)
                                .arg(kPadX));
    QPalette palette = editor()->palette();
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(Canvas::muted));
    editor()->setPalette(palette);
}

}  // namespace tamvo
