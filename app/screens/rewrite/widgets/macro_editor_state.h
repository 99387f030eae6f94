#pragma once

#include "api/models/account_models.h"
#include "widgets/item_editor_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tamvo {

using MacroEditorAction = ItemEditorAction;

struct MacroEditorResult {
    MacroEditorAction action;
    std::optional<RewriteMacro> macro;  // the stored macro after a save
};

// What the macro editor is given by the pane that opens it.
struct MacroEditorActions {
    std::function<QCoro::Task<RewriteMacro>(RewriteMacro)> save;
    std::function<QCoro::Task<bool>(RewriteMacro)> remove;  // optional: without it there is no Delete
    std::function<QString(QString id)> shortcutLabel;
    std::function<QCoro::Task<void>(QString id)> recordShortcut;
    std::function<QCoro::Task<void>(QString id)> clearShortcut;
};

// The macro editor's logic: the two texts on top of the shared editor flow (saving and recording
// flags, shortcut label, error line). `finished` carries the closing result.
class MacroEditorState : public ItemEditorState {
    Q_OBJECT
public:
    MacroEditorState(RewriteMacro macro, MacroEditorActions actions, QObject* parent = nullptr);

    const RewriteMacro& macro() const { return _macro; }
    QString title() const;
    bool canDelete() const override { return _actions.remove && stored(); }

    QString name;
    QString instruction;

    QCoro::Task<void> save() override;
    QCoro::Task<void> remove() override;

signals:
    void finished(std::optional<tamvo::MacroEditorResult> result);

protected:
    QString itemId() const override { return _macro.id; }
    void announceFinished(std::optional<ItemEditorAction> action) override;

private:
    QCoro::Task<bool> _store(RewriteMacro edited);

    RewriteMacro _macro;
    MacroEditorActions _actions;
    std::optional<RewriteMacro> _saved;
};

}  // namespace tamvo
