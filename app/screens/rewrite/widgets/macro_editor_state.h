#pragma once

#include "api/models/account_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tamvo {

enum class MacroEditorAction { saved, deleted };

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

// The macro editor's logic: the two texts, the saving and recording flags, the shortcut label
// shown after a record or clear, and the error line. `finished` carries the closing result.
class MacroEditorState : public QObject {
    Q_OBJECT
public:
    MacroEditorState(RewriteMacro macro, MacroEditorActions actions, QObject* parent = nullptr);
    ~MacroEditorState() override;

    const RewriteMacro& macro() const { return _macro; }
    QString title() const;
    bool stored() const { return !_macro.id.isEmpty(); }
    bool canDelete() const { return _actions.remove && stored(); }
    bool saving() const { return _saving; }
    bool recording() const { return _recording; }
    const std::optional<QString>& error() const { return _error; }
    QString shortcutLabel() const;

    QString name;
    QString instruction;

    QCoro::Task<void> save();
    QCoro::Task<void> remove();
    QCoro::Task<void> recordShortcut();
    QCoro::Task<void> clearShortcut();
    // Close or Cancel: stops a running capture; no result.
    void cancel();

signals:
    void changed();
    void finished(std::optional<tamvo::MacroEditorResult> result);

private:
    void _close(std::optional<MacroEditorResult> result);

    RewriteMacro _macro;
    MacroEditorActions _actions;
    bool _saving = false;
    bool _recording = false;
    bool _closed = false;
    std::optional<QString> _shortcutOverride;
    std::optional<QString> _error;
};

}  // namespace tamvo
