#pragma once

#include "api/models/workspace_models.h"
#include "platform/coming_up.h"
#include "platform/labels.h"
#include "state/unsent_drafts.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamvo {

class BoardLoads;
class TamvoClient;

// The tasks of one due-day label in the Tasks panel, in list order.
struct TaskGroup {
    QString label;
    std::vector<WorkspaceTask> tasks;
};

// What the home screen knows and decides: the loaded lists, the quick capture, and the values the
// page derives from them. The page only draws what this answers.
class HomeState : public QObject {
    Q_OBJECT

public:
    // The Tasks panel lists at most this many matching tasks, besides those due today, which it
    // always lists all of.
    static constexpr std::size_t kTaskRows = 8;
    // The Notes panel lists at most this many note pages.
    static constexpr std::size_t kNoteRows = 4;

    HomeState(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote, QString displayName,
              QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);
    ~HomeState() override;

    // What the page shows in place of the panels when the lists could not be loaded.
    static inline const QString kLoadFailed = QStringLiteral("Could not load your workspace.");
    // Shown under the capture field when the backend refused a capture; the line stays for another
    // try. A capture that never reached the backend says instead that the line is kept and goes by
    // itself once the server answers.
    static inline const QString kCaptureFailed = QStringLiteral("Could not save that.");
    static QString captureFailureText(const QString& reason, bool goesByItself);

    // Loads the four lists together. A failure of any of them keeps the lists as they were, sets
    // loadError and is logged. The page also loads quietly, without the spinner, when the
    // workspace changed elsewhere (the assistant made or undid something; BoardLoads).
    QCoro::Task<void> loadWorkspaceData();
    // Loads again, quietly, when the last load failed (the backend answers again); otherwise nothing.
    void reloadAfterFailure();
    // Turns the capture text into a task ("task:" or "todo:" first) or a note, which it opens.
    QCoro::Task<void> handleQuickCapture();
    // A line that never reached the backend and has not been touched since: it goes again, once,
    // when the backend answers (`recoverAfterFailure`).
    bool captureResendPending() const { return _captureResend; }
    // The backend answers again: a failed load loads again, a line waiting for it is sent.
    void recoverAfterFailure();
    // Keeps a line the backend did not take in `drafts` under `slot` (on disk, for this account),
    // which sends it again by itself once the backend answers; a line kept there earlier, by this
    // run or the last, comes back into the field. A capture then goes through `drafts`.
    void keepUnsentIn(UnsentDrafts& drafts, const QString& slot);
    // The page is closed: answers that arrive later are dropped.
    void dispose();

    const std::vector<WorkspaceTask>& tasks() const { return _tasks; }
    const std::vector<WorkspaceNote>& notes() const { return _notes; }
    const std::vector<ComingItem>& coming() const { return _coming; }
    bool loading() const { return _loading; }
    // A load runs, shown or quiet.
    bool reloading() const;
    // kLoadFailed and the reason of the last failed load; none once a load succeeds.
    const std::optional<QString>& loadError() const { return _loadError; }
    // What the last failed capture says (captureFailureText); none once the line changes or a
    // capture succeeds.
    const std::optional<QString>& captureError() const { return _captureError; }
    bool capturing() const { return _capturing; }
    const QString& displayName() const { return _displayName; }
    const QTimeZone& zone() const { return _zone; }

    const QString& captureText() const { return _captureText; }
    void setCaptureText(const QString& text);
    // Kept as typed, blanks included.
    const QString& taskSearchText() const { return _taskSearchText; }
    void setTaskSearchText(const QString& text);

    // The Capture button reacts only to a non-blank line while no capture runs.
    bool canCapture() const;

    // Derived anew at every call.
    QString greeting() const;
    QString firstName() const;
    QString headline() const;  // "Good morning, Ada."
    std::vector<WorkspaceTask> openTasks() const;
    std::vector<WorkspaceNote> notePages() const;
    TodayParts today() const;
    std::vector<WorkspaceTask> matchingTasks() const;
    std::vector<TaskGroup> taskGroups() const;

    // Pure rules, public so that tests pin them directly.
    static QString greetingForHour(int hour);
    // The title of a task when the line asks for one ("task: buy milk" gives "buy milk").
    static std::optional<QString> taskTitleFrom(const QString& line);
    static QString taskGroupLabel(const WorkspaceTask& task, const QTimeZone& zone);
    static bool taskMatches(const WorkspaceTask& task, const QString& search);
    // The time a notes row shows: the update time, else the creation time.
    static QString noteRowTime(const WorkspaceNote& note, const QTimeZone& zone);
    static QString noteRowTitle(const WorkspaceNote& note);
    // Panels sit side by side from this width of the page on; narrower pages stack them.
    static constexpr int kSideBySideWidth = 900;
    static bool panelsSideBySide(int width) { return width >= kSideBySideWidth; }

signals:
    void changed();

private:
    QCoro::Task<void> load(bool quiet);
    // What the line asks the backend to make.
    static std::pair<UnsentKind, nlohmann::ordered_json> captureRequest(const QString& line);
    void delivered(const UnsentDelivery& item);

    std::shared_ptr<const TamvoClient> _client;
    std::function<void(QString)> _openNote;
    QString _displayName;
    QTimeZone _zone;

    std::vector<WorkspaceTask> _tasks;
    std::vector<WorkspaceNote> _notes;
    std::vector<ComingItem> _coming;
    bool _loading = true;
    std::optional<QString> _loadError;
    std::optional<QString> _captureError;
    bool _capturing = false;
    bool _captureResend = false;
    bool _disposed = false;
    // A load has ended: later loads keep the lists on screen.
    bool _loadedOnce = false;
    BoardLoads* _loads;
    QString _captureText;
    QString _taskSearchText;
    UnsentSlot _unsent;
};

}  // namespace tamvo
