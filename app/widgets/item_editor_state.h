#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace tamvo {

// How an item editor closed when it closed with a result.
enum class ItemEditorAction { saved, deleted };

// The shortcut side of what a pane gives an item editor; each part is optional.
struct ItemEditorShortcuts {
    std::function<QString(QString id)> label;
    std::function<QCoro::Task<void>(QString id)> record;
    std::function<QCoro::Task<void>(QString id)> clear;
};

// The flow an editor of one stored item (a preset, a macro) shares with the others: the saving
// and recording flags, the error line, the shortcut label shown after a record or clear, and
// closing once. Subclasses hold the item, run their own save and delete through `runSaving`, and
// emit their own `finished` from `announceFinished`.
class ItemEditorState : public QObject {
    Q_OBJECT
public:
    ~ItemEditorState() override;

    bool stored() const { return !itemId().isEmpty(); }
    virtual bool canDelete() const = 0;
    bool saving() const { return _saving; }
    bool recording() const { return _recording; }
    const std::optional<QString>& error() const { return _error; }
    QString shortcutLabel() const;

    virtual QCoro::Task<void> save() = 0;
    virtual QCoro::Task<void> remove() = 0;
    QCoro::Task<void> recordShortcut();
    QCoro::Task<void> clearShortcut();
    // Close or Cancel: stops a running capture; no result.
    void cancel();

signals:
    void changed();

protected:
    ItemEditorState(ItemEditorShortcuts shortcuts, QObject* parent);

    // The edited item's id; empty until it is stored.
    virtual QString itemId() const = 0;
    // Emits the subclass's `finished`: no action for a cancel.
    virtual void announceFinished(std::optional<ItemEditorAction> action) = 0;

    bool closed() const { return _closed; }
    // A save or delete may start: nothing is saving and the editor is open.
    bool idle() const { return !_saving && !_closed; }
    // Shows `text` on the error line.
    void showError(QString text);
    // Runs a save or delete with the saving flag up. `step` closes the editor with `action`
    // when it yields true and leaves it open when it yields false; a throw shows its text.
    QCoro::Task<void> runSaving(ItemEditorAction action, std::function<QCoro::Task<bool>()> step);

private:
    void _close(std::optional<ItemEditorAction> action);
    static QString _errorText(std::exception_ptr error);

    ItemEditorShortcuts _shortcuts;
    bool _saving = false;
    bool _recording = false;
    bool _closed = false;
    std::optional<QString> _shortcutOverride;
    std::optional<QString> _error;
};

}  // namespace tamvo
