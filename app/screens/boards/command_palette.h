#pragma once

#include "screens/boards/command_palette_state.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;

namespace tamvo {

class PaletteListModel;

// The command palette overlay: a scrim over the desk and the search panel on it. The results are a
// list view over the entries: it draws only the rows in sight, an arrow key redraws the two rows
// whose selection changed, and a typed letter hands the view a new list without making a widget
// per row.
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    CommandPalette(std::shared_ptr<const TamvoClient> client, PaletteActions actions, QWidget* parent = nullptr);
    ~CommandPalette() override;

    CommandPaletteState& state() const { return *_state; }
    QLineEdit* searchField() const { return _search; }
    // The titles of the entries listed, and which one is selected.
    QStringList rowTitles() const;
    int selectedRow() const;
    // The section headers listed, in order.
    QStringList sectionTitles() const;
    QListView* resultsView() const { return _view; }
    PaletteListModel* resultsModel() const { return _model; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showSelection(int entry);
    void release(const QPoint& at);

    CommandPaletteState* _state;
    PaletteActions _actions;
    QWidget* _panel;
    QLineEdit* _search;
    QWidget* _spinner;
    QLabel* _noResults;
    QListView* _view = nullptr;
    PaletteListModel* _model = nullptr;
    int _pressedRow = -1;
};

}  // namespace tamvo
