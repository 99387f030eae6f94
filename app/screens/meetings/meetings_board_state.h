#pragma once

#include "api/models/meeting_models.h"
#include "api/tamvo_client.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

// The meetings board's state: the meetings as the backend lists them, the search text, and the
// export and delete of one meeting. The list changes only with the backend's answers.
class MeetingsBoardState : public QObject {
    Q_OBJECT

public:
    MeetingsBoardState(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote,
                       QObject* parent = nullptr);
    ~MeetingsBoardState() override;

    QCoro::Task<void> load();
    QCoro::Task<void> deleteMeeting(QString id);
    QCoro::Task<void> exportToNote(MeetingItem meeting);
    void setQuery(const QString& query);
    void dispose();

    const std::vector<MeetingItem>& meetings() const { return _meetings; }
    std::vector<MeetingItem> filtered() const;
    bool loading() const { return _loading; }
    const QString& query() const { return _query; }
    const std::optional<QString>& error() const { return _error; }

signals:
    void changed();

private:
    std::shared_ptr<const TamvoClient> _client;
    std::function<void(QString)> _openNote;
    std::vector<MeetingItem> _meetings;
    bool _loading = true;
    QString _query;
    std::optional<QString> _error;
    bool _disposed = false;
};

// The meeting detail view's state: the meeting, its title edit, the two-step delete, the export
// to a note and the selected tab.
class MeetingDetailState : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(QString)> openNote;
        std::function<void()> back;
        std::function<void(QString)> deleted;
    };

    MeetingDetailState(QString meetingId, std::shared_ptr<const TamvoClient> client, Actions actions,
                       QObject* parent = nullptr);
    ~MeetingDetailState() override;

    QCoro::Task<void> load();
    // Saves `text` trimmed as the title; an empty or unchanged title only ends the edit.
    QCoro::Task<void> saveTitle(QString text);
    QCoro::Task<void> deleteMeeting();
    QCoro::Task<void> exportToNote();
    void startEditing();
    void cancelEditing();
    void setConfirmingDelete(bool on);
    void setTab(int tab);
    // Opens the meeting's note (the first note-id field when present, else the second).
    void openNote();
    // Opens a note the summary mentions.
    void openNoteId(QString id);
    // The screen's keys: Escape leaves, "1" and "2" choose a tab; nothing while editing the title.
    // Answers whether the key was used.
    bool onKey(int key, bool autoRepeat);
    void dispose();

    const std::optional<MeetingItem>& meeting() const { return _meeting; }
    bool loading() const { return _loading; }
    bool exporting() const { return _exporting; }
    bool confirmingDelete() const { return _confirmingDelete; }
    bool editingTitle() const { return _editingTitle; }
    bool savingTitle() const { return _savingTitle; }
    const std::optional<QString>& error() const { return _error; }
    int tab() const { return _tab; }
    // Grows whenever the meeting record is replaced (load, title save, export).
    int meetingRevision() const { return _meetingRevision; }
    // The title field's text as the edit starts: the meeting's title.
    QString titleText() const;

signals:
    void changed();

private:
    QString _id;
    std::shared_ptr<const TamvoClient> _client;
    Actions _actions;
    std::optional<MeetingItem> _meeting;
    bool _loading = true;
    bool _exporting = false;
    bool _confirmingDelete = false;
    bool _editingTitle = false;
    bool _savingTitle = false;
    std::optional<QString> _error;
    int _tab = 0;
    int _meetingRevision = 0;
    bool _disposed = false;
};

}  // namespace tamvo
