#pragma once

#include "preset_picker_panel.h"

#include <QWidget>

namespace tamvo {

// The picker's window: frameless, tool-type, always on top, never focused; a rounded sheet with a
// one-point border and three centred rows, the middle one larger and in the accent colour.
class PresetPickerWidget final : public QWidget, public PresetPickerView {
    Q_OBJECT
public:
    explicit PresetPickerWidget(QWidget* parent = nullptr);

    void setRows(const std::array<QString, 3>& rows) override;
    void present(const QRectF& frame) override;

    const std::array<QString, 3>& rows() const { return _rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QString, 3> _rows;
};

}  // namespace tamvo
