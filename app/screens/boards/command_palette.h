#pragma once

#include "screens/boards/command_palette_state.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tamvo {

class PaletteRow;

// The command palette overlay: a scrim over the desk and the search panel on it.
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    CommandPalette(std::shared_ptr<const TamvoClient> client, PaletteActions actions, QWidget* parent = nullptr);
    ~CommandPalette() override;

    CommandPaletteState& state() const { return *_state; }
    QLineEdit* searchField() const { return _search; }
    // The titles of the rows shown, and which one is selected.
    QStringList rowTitles() const;
    int selectedRow() const;
    // The row of a flat index, null when there is none.
    PaletteRow* rowAt(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    CommandPaletteState* _state;
    PaletteActions _actions;
    QWidget* _panel;
    QLineEdit* _search;
    QWidget* _spinner;
    QLabel* _noResults;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    std::vector<PaletteRow*> _rows;  // children of _list, by flat index
    QStringList _shownSignature;
};

}  // namespace tamvo
