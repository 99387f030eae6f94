#pragma once

#include "api/models/memory_models.h"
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

// What the Memory pane knows and does: the profile fields, the remembered facts and scenarios,
// the last summary, one busy flag for every operation and the two-press wipe.
class MemoryState : public QObject {
    Q_OBJECT
public:
    // Writes the export; fails when it cannot.
    using ExportWriter = std::function<void(const nlohmann::ordered_json&)>;

    MemoryState(std::shared_ptr<const TamvoClient> client, SettingsStatusSetter status, ExportWriter writer = {},
                QObject* parent = nullptr);

    const QString& profileText() const { return _profileText; }
    const QString& conditionsText() const { return _conditionsText; }
    void setProfileText(const QString& text) { _profileText = text; }
    void setConditionsText(const QString& text) { _conditionsText = text; }
    const std::vector<MemoryAtom>& facts() const { return _facts; }
    const std::vector<MemoryScenario>& scenarios() const { return _scenarios; }
    const std::optional<MemorySummary>& summary() const { return _summary; }
    bool busy() const { return _busy; }
    bool wipeArmed() const { return _wipeArmed; }
    // Whether the profile, facts and scenarios shown came from the backend. Until they did, the
    // pane shows the failure or waits, and neither saves the profile nor clears the memory.
    const SettingsLoad& loadStatus() const { return _loadStatus; }
    // "<facts> facts · <scenarios> scenarios".
    QString countsText() const;

    // A failure shows in place of the pane's data (`loadStatus`), never as an empty memory.
    QCoro::Task<void> load();
    // Loads again when the last load failed and nothing runs (the backend answers again).
    void reloadAfterFailure();
    // Refused, with a message, unless the profile it replaces was loaded.
    QCoro::Task<void> saveProfile();
    QCoro::Task<void> forgetAtom(QString id);
    QCoro::Task<void> forgetScenario(QString id);
    QCoro::Task<void> keepSpelling(MemoryAtom atom);
    QCoro::Task<void> wipe();
    QCoro::Task<void> exportMemory();

    // The topic a fact row shows.
    static QString memoryTopic(const MemoryAtom& atom);
    // The spelling a fact names ("Kubernetes — the container tool" gives "Kubernetes"), or "".
    static QString spellingFromMemory(const QString& text);
    static QString originLabel(const QString& origin);
    static inline const QString kNotLoaded = QStringLiteral("Nothing was saved: your memory has not loaded yet.");

    // The pane went away: running operations leave it alone (their messages still go out).
    void dispose() { _disposed = true; }

signals:
    void changed();

private:
    bool live() const { return !_disposed; }
    // Never fails: a failure goes to `loadStatus`.
    QCoro::Task<void> _load();
    // The common frame: busy, the work, the backend's message on failure, not busy.
    QCoro::Task<void> _run(std::function<QCoro::Task<void>()> work);
    void _report(const QString& text) const;
    void _setBusy(bool busy);

    std::shared_ptr<const TamvoClient> _client;
    SettingsStatusSetter _status;
    ExportWriter _writer;
    QString _profileText;
    QString _conditionsText;
    std::vector<MemoryAtom> _facts;
    std::vector<MemoryScenario> _scenarios;
    std::optional<MemorySummary> _summary;
    SettingsLoad _loadStatus;
    bool _busy = false;
    bool _wipeArmed = false;
    bool _disposed = false;
};

}  // namespace tamvo
