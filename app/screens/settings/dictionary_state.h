#pragma once

#include "api/models/account_models.h"
#include "screens/settings/settings_kit.h"
#include "screens/settings/settings_load.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

class TamvoClient;

// What the Dictionary pane knows and does: the backend's terms, the editor (adding, or editing one
// term) and one busy flag for load, save and delete.
class DictionaryState : public QObject {
    Q_OBJECT
public:
    // Asks whether the named term may be deleted.
    using Confirm = std::function<QCoro::Task<bool>(QString name)>;

    DictionaryState(std::shared_ptr<const TamvoClient> client, SettingsStatusSetter status, Confirm confirm,
                    QObject* parent = nullptr);

    const std::vector<DictionaryTerm>& terms() const { return _terms; }
    const QString& termText() const { return _termText; }
    const QString& hintText() const { return _hintText; }
    const std::optional<QString>& editedId() const { return _editedId; }
    bool editing() const { return _editedId.has_value(); }
    bool busy() const { return _busy; }
    // Whether the terms shown came from the backend; until they did the pane shows the failure or
    // waits in their place.
    const SettingsLoad& loadStatus() const { return _loadStatus; }

    static inline const QString kNotLoaded = QStringLiteral("Nothing was saved: your dictionary has not loaded yet.");

    // "No terms yet", "1 term", "2 terms".
    QString listHeading() const;

    void setTermText(const QString& text) { _termText = text; }
    void setHintText(const QString& text) { _hintText = text; }
    // Immediate; inert while busy.
    void edit(const DictionaryTerm& term);
    void cancelEdit();

    // A failure shows in place of the list (`loadStatus`), never as "No terms yet".
    QCoro::Task<void> load();
    // Loads again when the last load failed and nothing runs (the backend answers again).
    void reloadAfterFailure();
    QCoro::Task<void> save();
    QCoro::Task<void> remove(DictionaryTerm term);

    // The pane went away: running operations end without touching it.
    void dispose() { _disposed = true; }

signals:
    void changed();

private:
    // Never fails: a failure goes to `loadStatus`.
    QCoro::Task<void> _load();
    void _report(const QString& text) const;
    void _setBusy(bool busy);

    std::shared_ptr<const TamvoClient> _client;
    SettingsStatusSetter _status;
    Confirm _confirm;
    std::vector<DictionaryTerm> _terms;
    QString _termText;
    QString _hintText;
    std::optional<QString> _editedId;
    SettingsLoad _loadStatus;
    bool _busy = false;
    bool _disposed = false;
};

}  // namespace tamvo
