#pragma once

#include "api/models/automation_models.h"
#include "api/tamvo_client.h"
#include "state/unsent_drafts.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

// The automations board's state: the automations as the backend lists them, the user's default
// time zone, one busy mark, and create, edit, run, pause or activate and delete. The list changes
// only with the backend's answers.
class AutomationsBoardState : public QObject {
    Q_OBJECT

public:
    static inline const QString kNewBusyId = QStringLiteral("new");

    // What the board asks the user, each answered later: the editor's request body (none when
    // cancelled), the delete question (none when dismissed), the run history (shown until
    // closed), and a short notice.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>(QString defaultTimezone, std::optional<Automation>)>
            editor;
        std::function<QCoro::Task<std::optional<bool>>(Automation)> confirmDelete;
        std::function<QCoro::Task<void>(Automation)> runs;
        std::function<void(QString)> notice;
    };

    AutomationsBoardState(std::shared_ptr<const TamvoClient> client, Dialogs dialogs, QObject* parent = nullptr);
    ~AutomationsBoardState() override;

    QCoro::Task<void> load();
    QCoro::Task<void> openEditor(std::optional<Automation> automation);
    QCoro::Task<void> run(Automation automation);
    QCoro::Task<void> setActive(Automation automation, bool active);
    QCoro::Task<void> remove(Automation automation);
    QCoro::Task<void> showRuns(Automation automation);
    void dispose();
    // Keeps a save the backend did not take in `drafts` (on disk, for this account), which sends
    // it again by itself once the backend answers; the board lists it until then.
    void keepUnsentIn(UnsentDrafts& drafts);
    // The saves not taken yet, oldest first, each with why and its Retry and Discard.
    std::vector<UnsentDraft> unsentSaves() const;
    void retryUnsent(const QString& slot);
    void discardUnsent(const QString& slot);
    bool sendingUnsent(const QString& slot) const { return _unsent && _unsent->sending(slot); }

    const std::vector<Automation>& automations() const { return _automations; }
    bool loading() const { return _loading; }
    const std::optional<QString>& busyId() const { return _busyId; }
    const std::optional<QString>& error() const { return _error; }
    const QString& defaultTimezone() const { return _defaultTimezone; }

    // The text of the delete question.
    static QString deleteQuestion(const Automation& automation);

signals:
    void changed();

private:
    bool gone() const { return _disposed; }
    void setBusy(std::optional<QString> id);
    void put(const Automation& automation, bool insertAtFront);

    std::shared_ptr<const TamvoClient> _client;
    Dialogs _dialogs;
    std::vector<Automation> _automations;
    bool _loading = true;
    std::optional<QString> _busyId;
    std::optional<QString> _error;
    QPointer<UnsentDrafts> _unsent;
    QString _defaultTimezone = QStringLiteral("UTC");
    bool _disposed = false;
};

}  // namespace tamvo
