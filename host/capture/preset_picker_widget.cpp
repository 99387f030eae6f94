#include "preset_picker_widget.h"

#include "desk_chrome.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace tamvo {

namespace {

constexpr double kPickerCornerRadius = 16;
constexpr double kPickerRowInset = 8;
constexpr double kPickerRowHeight = 22;
// Bottom edge of a row, measured up from the bottom of the panel, for row offset 0; each offset
// step moves it 26 points.
constexpr double kPickerMiddleRowBottom = 46;
constexpr double kPickerRowStep = 26;

QFont pickerRowFont(bool middle) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(middle ? 13 : 11);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

PresetPickerWidget::PresetPickerWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    setFocusPolicy(Qt::NoFocus);
    resize(static_cast<int>(PresetPickerPanel::panelWidth), static_cast<int>(PresetPickerPanel::panelHeight));
}

void PresetPickerWidget::setRows(const std::array<QString, 3>& rows) {
    _rows = rows;
    update();
}

void PresetPickerWidget::present(const QRectF& frame) {
    setGeometry(frame.toRect());
    show();
}

void PresetPickerWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The border is drawn half a point inside so that its full width stays in the window.
    const QRectF sheet = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(sheet, kPickerCornerRadius, kPickerCornerRadius);
    painter.fillPath(path, NQNS::sheet());
    painter.setPen(QPen(NQNS::rule(), 1));
    painter.drawPath(path);

    const double h = height();
    for (int i = 0; i < 3; ++i) {
        const int offset = i - 1;
        const bool middle = offset == 0;
        const double bottomUp = kPickerMiddleRowBottom - kPickerRowStep * offset;
        const QRectF row(kPickerRowInset, h - bottomUp - kPickerRowHeight, width() - 2 * kPickerRowInset, kPickerRowHeight);
        painter.setFont(pickerRowFont(middle));
        painter.setPen(middle ? NQNS::accent() : NQNS::muted());
        painter.drawText(row, Qt::AlignCenter, _rows[static_cast<std::size_t>(i)]);
    }
}

}  // namespace tamvo
