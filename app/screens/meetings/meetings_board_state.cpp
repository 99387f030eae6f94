#include "screens/meetings/meetings_board_state.h"

#include "screens/boards/board_failure.h"
#include "screens/meetings/meeting_texts.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <exception>

namespace tamvo {

MeetingsBoardState::MeetingsBoardState(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote,
                                       QObject* parent)
    : QObject(parent), _client(std::move(client)), _openNote(std::move(openNote)) {}

MeetingsBoardState::~MeetingsBoardState() = default;

void MeetingsBoardState::dispose() { _disposed = true; }

std::vector<MeetingItem> MeetingsBoardState::filtered() const {
    std::vector<MeetingItem> out;
    for (const MeetingItem& m : _meetings)
        if (meetingtext::matches(m, _query)) out.push_back(m);
    return out;
}

void MeetingsBoardState::setQuery(const QString& query) {
    if (_query == query) return;
    _query = query;
    emit changed();
}

QCoro::Task<void> MeetingsBoardState::load() {
    const QPointer<MeetingsBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    _loading = true;
    _error.reset();
    emit changed();
    std::exception_ptr failure;
    std::vector<MeetingItem> meetings;
    bool ok = false;
    try {
        QCoro::Task<std::vector<MeetingItem>> call = client->listMeetingItems();
        meetings = co_await std::move(call);
        ok = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (ok) _meetings = std::move(meetings);
    else _error = boardFailureText(failure, QStringLiteral("Could not load meetings."));
    _loading = false;
    emit changed();
}

QCoro::Task<void> MeetingsBoardState::deleteMeeting(QString id) {
    const QPointer<MeetingsBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    bool ok = false;
    try {
        QCoro::Task<void> call = client->deleteMeeting(id);
        co_await std::move(call);
        ok = true;
    } catch (...) {
    }
    if (!self || _disposed) co_return;
    if (ok) std::erase_if(_meetings, [&](const MeetingItem& m) { return m.id == id; });
    else _error = QStringLiteral("Could not delete meeting.");
    emit changed();
}

QCoro::Task<void> MeetingsBoardState::exportToNote(MeetingItem meeting) {
    const QPointer<MeetingsBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    std::optional<QString> noteId;
    bool ok = false;
    try {
        QCoro::Task<nlohmann::ordered_json> call = client->exportMeetingToNote(meeting.id);
        const nlohmann::ordered_json answer = co_await std::move(call);
        noteId = meetingtext::exportedNoteId(answer, meeting);
        ok = true;
    } catch (...) {
    }
    if (!self || _disposed) co_return;
    if (!ok) {
        _error = QStringLiteral("Could not export meeting note.");
        emit changed();
        co_return;
    }
    if (noteId && !noteId->isEmpty() && _openNote) _openNote(*noteId);
}

MeetingDetailState::MeetingDetailState(QString meetingId, std::shared_ptr<const TamvoClient> client, Actions actions,
                                       QObject* parent)
    : QObject(parent), _id(std::move(meetingId)), _client(std::move(client)), _actions(std::move(actions)) {}

MeetingDetailState::~MeetingDetailState() = default;

void MeetingDetailState::dispose() { _disposed = true; }

QString MeetingDetailState::titleText() const { return _meeting ? _meeting->title : QString(); }

QCoro::Task<void> MeetingDetailState::load() {
    const QPointer<MeetingDetailState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    _loading = true;
    _error.reset();
    emit changed();
    std::exception_ptr failure;
    std::optional<MeetingItem> meeting;
    try {
        QCoro::Task<MeetingItem> call = client->getMeeting(_id);
        meeting = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (meeting) {
        _meeting = std::move(meeting);
        ++_meetingRevision;
    } else {
        _error = boardFailureText(failure, QStringLiteral("Could not load meeting."));
    }
    _loading = false;
    emit changed();
}

void MeetingDetailState::startEditing() {
    _editingTitle = true;
    emit changed();
}

void MeetingDetailState::cancelEditing() {
    _editingTitle = false;
    emit changed();
}

void MeetingDetailState::setConfirmingDelete(bool on) {
    _confirmingDelete = on;
    emit changed();
}

void MeetingDetailState::setTab(int tab) {
    if (_tab == tab) return;
    _tab = tab;
    emit changed();
}

void MeetingDetailState::openNote() {
    if (!_meeting) return;
    const std::optional<QString> id = meetingtext::noteId(*_meeting);
    if (id && !id->isEmpty()) openNoteId(*id);
}

void MeetingDetailState::openNoteId(QString id) {
    const auto open = _actions.openNote;
    if (open) open(std::move(id));
}

bool MeetingDetailState::onKey(int key, bool autoRepeat) {
    if (autoRepeat || _editingTitle) return false;
    switch (key) {
    case Qt::Key_Escape:
        if (_actions.back) _actions.back();
        return true;
    case Qt::Key_1:
        setTab(0);
        return true;
    case Qt::Key_2:
        setTab(1);
        return true;
    default: return false;
    }
}

QCoro::Task<void> MeetingDetailState::saveTitle(QString text) {
    if (!_meeting) co_return;
    const QString title = text.trimmed();
    if (title.isEmpty() || title == _meeting->title) {
        _editingTitle = false;
        emit changed();
        co_return;
    }
    const QPointer<MeetingDetailState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    const QString id = _meeting->id;
    _savingTitle = true;
    emit changed();
    std::optional<MeetingItem> saved;
    try {
        const nlohmann::ordered_json body = {{"title", title.toStdString()}};
        QCoro::Task<MeetingItem> call = client->updateMeeting(id, body);
        saved = co_await std::move(call);
    } catch (...) {
    }
    if (!self || _disposed) co_return;
    if (saved) {
        _meeting = std::move(saved);
        ++_meetingRevision;
        _editingTitle = false;
    } else {
        _error = QStringLiteral("Could not update title.");
    }
    _savingTitle = false;
    emit changed();
}

QCoro::Task<void> MeetingDetailState::deleteMeeting() {
    if (!_meeting) co_return;
    const QPointer<MeetingDetailState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    const QString id = _meeting->id;
    bool ok = false;
    try {
        QCoro::Task<void> call = client->deleteMeeting(id);
        co_await std::move(call);
        ok = true;
    } catch (...) {
    }
    if (!self || _disposed) co_return;
    if (ok) {
        // Either may replace the route and so close this view: both are taken before the first.
        const Actions actions = _actions;
        if (actions.deleted) actions.deleted(id);
        if (actions.back) actions.back();
        co_return;
    }
    _error = QStringLiteral("Could not delete meeting.");
    _confirmingDelete = false;
    emit changed();
}

QCoro::Task<void> MeetingDetailState::exportToNote() {
    if (!_meeting || _exporting) co_return;
    const QPointer<MeetingDetailState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    const MeetingItem meeting = *_meeting;
    _exporting = true;
    emit changed();
    std::optional<QString> noteId;
    bool ok = false;
    try {
        QCoro::Task<nlohmann::ordered_json> call = client->exportMeetingToNote(meeting.id);
        const nlohmann::ordered_json answer = co_await std::move(call);
        // Only the first note-id field of the meeting stands in for a missing answer.
        MeetingItem firstOnly = meeting;
        firstOnly.pageId.reset();
        noteId = meetingtext::exportedNoteId(answer, firstOnly);
        ok = true;
    } catch (...) {
    }
    if (!self || _disposed) co_return;
    _exporting = false;
    if (!ok) {
        _error = QStringLiteral("Could not save to Notes.");
        emit changed();
        co_return;
    }
    if (noteId && !noteId->isEmpty() && _meeting) {
        _meeting->noteId = noteId;
        _meeting->pageId = noteId;
        ++_meetingRevision;
        emit changed();
        const auto open = _actions.openNote;
        if (open) open(*noteId);
        co_return;
    }
    emit changed();
}

}  // namespace tamvo
