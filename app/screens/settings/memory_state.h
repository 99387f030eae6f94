#pragma once

#include "api/models/memory_models.h"
#include "screens/settings/settings_kit.h"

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
    // "<facts> facts · <scenarios> scenarios".
    QString countsText() const;

    QCoro::Task<void> load();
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

    // The pane went away: running operations leave it alone (their messages still go out).
    void dispose() { _disposed = true; }

signals:
    void changed();

private:
    bool live() const { return !_disposed; }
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
    bool _busy = false;
    bool _wipeArmed = false;
    bool _disposed = false;
};

}  // namespace tamvo
