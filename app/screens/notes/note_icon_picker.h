#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>

namespace tamvo {

// The 32 icons a note can be given, in the order the picker shows them.
const QStringList& noteIconChoices();

// The picker's dialog: "Select an Icon", "Remove" when an icon is set, and one tile per choice,
// the tile equal to the current icon marked. A choice reports through `chosen` and closes.
class NoteIconDialog : public QDialog {
    Q_OBJECT
public:
    NoteIconDialog(const QString& icon, QWidget* parent = nullptr);
    // The tile of one choice, for tests and the accessibility tree.
    QPushButton* tile(int index) const;
    QPushButton* removeButton() const { return _remove; }

signals:
    void chosen(const QString& icon);

private:
    QList<QPushButton*> _tiles;
    QPushButton* _remove = nullptr;
};

// The icon control at the top of a note: the icon in a 44 by 44 tile, or "Add icon" when there is
// none; a click opens the dialog. It keeps no value of its own.
class NoteIconPicker : public QPushButton {
    Q_OBJECT
public:
    NoteIconPicker(const QString& icon, std::function<void(QString)> onChanged, QWidget* parent = nullptr);
    void setIcon(const QString& icon);
    const QString& icon() const { return _icon; }
    // Opens the dialog over the current screen.
    NoteIconDialog* showPicker();

private:
    QString _icon;
    std::function<void(QString)> _onChanged;
};

}  // namespace tamvo
