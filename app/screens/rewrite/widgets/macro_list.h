#pragma once

#include "api/models/account_models.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace tamvo {

// The rewrite macros of the Rewrite pane in the backend's order: a numbered row per macro that
// opens the editor, and "New macro". It keeps no state: the pane rebuilds it from these inputs.
class MacroList : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<RewriteMacro> macros;
        std::function<void(RewriteMacro)> onOpen;
        std::function<void()> onCreate;
        std::function<QString(const RewriteMacro&)> shortcutLabel;
        bool busy = false;
        QString hint;
    };

    explicit MacroList(Inputs inputs, QWidget* parent = nullptr);

    // The second line of a row: the instruction and the shortcut label, each when present.
    static QString rowDetail(const RewriteMacro& macro, const QString& shortcutLabel);
};

}  // namespace tamvo
