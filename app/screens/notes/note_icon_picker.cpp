#include "screens/notes/note_icon_picker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tamvo {

const QStringList& noteIconChoices() {
    static const QStringList icons = [] {
        const std::vector<std::vector<char32_t>> points = {
            {0x1F4C4}, {0x1F4DD}, {0x1F4CC}, {0x1F4A1}, {0x1F680}, {0x1F3AF}, {0x1F525},         {0x2728},
            {0x1F4DA}, {0x1F3A8}, {0x1F4BC}, {0x1F4BB}, {0x2615},  {0x1F9E0}, {0x2699, 0xFE0F},  {0x1F50D},
            {0x1F4CA}, {0x1F4C8}, {0x1F5D3, 0xFE0F},    {0x26A1},  {0x1F31F}, {0x1F3F7, 0xFE0F}, {0x1F4E6},
            {0x1F511}, {0x1F3C6}, {0x1F389}, {0x1F34E}, {0x1F30D}, {0x1F3E0}, {0x2708, 0xFE0F},  {0x1F4AC},
            {0x2764, 0xFE0F},
        };
        QStringList out;
        for (const auto& cps : points) out << QString::fromUcs4(cps.data(), static_cast<qsizetype>(cps.size()));
        return out;
    }();
    return icons;
}

NoteIconDialog::NoteIconDialog(const QString& icon, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("noteIconDialog"));
    setWindowTitle(QStringLiteral("Select an Icon"));
    setFixedWidth(320);
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Select an Icon"), this);
    QFont font = heading->font();
    font.setFamily(QStringLiteral("serif"));
    font.setBold(true);
    heading->setFont(font);
    head->addWidget(heading);
    head->addStretch();
    if (!icon.isEmpty()) {
        _remove = new QPushButton(QStringLiteral("Remove"), this);
        _remove->setFlat(true);
        _remove->setStyleSheet(QStringLiteral("color: #d14343;"));
        connect(_remove, &QPushButton::clicked, this, [this] {
            emit chosen(QString());
            accept();
        });
        head->addWidget(_remove);
    }
    layout->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const QStringList& icons = noteIconChoices();
    for (int i = 0; i < icons.size(); ++i) {
        auto* tile = new QPushButton(icons[i], this);
        tile->setFixedSize(32, 32);
        tile->setAccessibleName(icons[i]);
        QFont f = tile->font();
        f.setPointSize(16);
        tile->setFont(f);
        const bool marked = icons[i] == icon;
        tile->setCheckable(true);
        tile->setChecked(marked);
        tile->setStyleSheet(marked ? QStringLiteral("border: 1px solid #5b6cff; background: rgba(91,108,255,40);")
                                   : QStringLiteral("border: none; background: rgba(0,0,0,12);"));
        const QString text = icons[i];
        // On toggled, not clicked: a screen reader's toggle flips the tile without a click.
        connect(tile, &QPushButton::toggled, this, [this, text] {
            emit chosen(text);
            accept();
        });
        grid->addWidget(tile, i / 8, i % 8);
        _tiles << tile;
    }
    layout->addLayout(grid);
}

QPushButton* NoteIconDialog::tile(int index) const { return _tiles.value(index); }

NoteIconPicker::NoteIconPicker(const QString& icon, std::function<void(QString)> onChanged, QWidget* parent)
    : QPushButton(parent), _onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("noteIconPicker"));
    setIcon(icon);
    connect(this, &QPushButton::clicked, this, [this] { showPicker(); });
}

void NoteIconPicker::setIcon(const QString& icon) {
    _icon = icon;
    QFont f = font();
    if (icon.isEmpty()) {
        setText(QStringLiteral("☺ Add icon"));
        setAccessibleName(QStringLiteral("Add icon"));
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        f.setPointSize(10);
    } else {
        setText(icon);
        setAccessibleName(QStringLiteral("Note icon"));
        setFixedSize(44, 44);
        f.setPointSize(24);
    }
    setFont(f);
}

NoteIconDialog* NoteIconPicker::showPicker() {
    auto* dialog = new NoteIconDialog(_icon, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<NoteIconPicker> self(this);
    connect(dialog, &NoteIconDialog::chosen, this, [self](const QString& icon) {
        if (!self) return;
        const auto changed = self->_onChanged;
        if (changed) changed(icon);
    });
    dialog->open();
    return dialog;
}

}  // namespace tamvo
