#pragma once

#include "api/models/account_models.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tamvo {

// The voice presets of the Dictate pane in list order: a numbered row per preset that opens the
// editor, "Use" on every row but the active one, and a grip on each row to drag it to a new
// place. It keeps no state: the pane rebuilds it from these inputs.
class PresetReorderList : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<VoicePreset> presets;
        std::optional<QString> activeId;
        std::function<void(std::vector<VoicePreset>)> onReorder;
        std::function<void(VoicePreset)> onOpen;
        std::function<void(QString)> onUse;
        std::function<void()> onCreate;
        std::function<QString(const VoicePreset&)> shortcutLabel;
        bool busy = false;
        QString hint;
    };

    explicit PresetReorderList(Inputs inputs, QWidget* parent = nullptr);

    const std::vector<VoicePreset>& sorted() const { return _sorted; }
    // A row dragged from `oldIndex` was dropped at insertion point `newIndex`.
    void drop(int oldIndex, int newIndex);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int insertionPointAt(int y) const;

    Inputs _inputs;
    std::vector<VoicePreset> _sorted;
    std::vector<QWidget*> _rows;
};

}  // namespace tamvo
