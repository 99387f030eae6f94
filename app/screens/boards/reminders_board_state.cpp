#include "screens/boards/reminders_board_state.h"

#include "screens/boards/board_failure.h"
#include "clock/clock.h"
#include "platform/labels.h"

#include <QPointer>

#include <exception>

namespace tamvo {

namespace {

bool isDone(const WorkspaceReminder& r) {
    return r.status == QLatin1String("done");
}

// Before the first reminder due later; at the end when the time does not read.
std::vector<WorkspaceReminder>::iterator timeOrderPlace(std::vector<WorkspaceReminder>& reminders, const QString& remindAt,
                                                        const QTimeZone& zone) {
    const std::optional<QDateTime> at = parseIsoDate(remindAt, zone);
    if (!at) return reminders.end();
    return std::find_if(reminders.begin(), reminders.end(), [&](const WorkspaceReminder& r) {
        const std::optional<QDateTime> other = parseIsoDate(r.remindAt, zone);
        return other && *other > *at;
    });
}

}  // namespace

RemindersBoardState::RemindersBoardState(std::shared_ptr<const TamvoClient> client, QTimeZone zone, QObject* parent)
    : QObject(parent),
      _client(std::move(client)),
      _zone(std::move(zone)),
      _loads(new BoardLoads([this](bool quiet) { return load(quiet); }, this)) {
    _selectedDate = clock().now().toTimeZone(_zone).date();
}

RemindersBoardState::~RemindersBoardState() = default;

void RemindersBoardState::start() {
    _selectedDate = clock().now().toTimeZone(_zone).date();
    loadReminders();
}

QCoro::Task<void> RemindersBoardState::loadReminders() { return _loads->shown(); }

void RemindersBoardState::reloadAfterFailure() {
    if (_error && !_disposed) _loads->quiet();
}

QCoro::Task<void> RemindersBoardState::load(bool quiet) {
    const QPointer<RemindersBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    if (!quiet) {
        _loading = true;
        _error.reset();
        emit changed();
    }
    std::exception_ptr failure;
    std::vector<WorkspaceReminder> reminders;
    try {
        QCoro::Task<std::vector<WorkspaceReminder>> call = client->listReminders();
        reminders = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    const std::optional<QString> error = failure ? std::optional<QString>(boardFailureText(failure)) : std::nullopt;
    if (quiet && error == _error && (failure || reminders == _reminders)) co_return;
    _error = error;
    if (!failure) _reminders = std::move(reminders);
    if (!quiet) _loading = false;
    emit changed();
}

QCoro::Task<void> RemindersBoardState::createReminder(QString message, QString remindAt) {
    const QPointer<RemindersBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(kNewReminderBusyId);
    std::exception_ptr failure;
    std::optional<WorkspaceReminder> created;
    try {
        QCoro::Task<WorkspaceReminder> call = client->createReminder(message, remindAt);
        created = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    std::optional<SendRefusal> refused;
    // A refusal is told to the composer, which keeps the draft; the list stays as it was. The new
    // reminder takes its place in time order, where the next load lists it too.
    if (created) _reminders.insert(timeOrderPlace(_reminders, created->remindAt, _zone), std::move(*created));
    else refused = SendRefusal::of(failure, QStringLiteral("Could not create reminder."));
    setBusy(std::nullopt);
    emit createSettled(refused);
}

void RemindersBoardState::addCreated(const WorkspaceReminder& reminder) {
    if (_disposed || std::any_of(_reminders.begin(), _reminders.end(), [&](const WorkspaceReminder& r) { return r.id == reminder.id; }))
        return;
    _reminders.insert(timeOrderPlace(_reminders, reminder.remindAt, _zone), reminder);
    emit changed();
}

QCoro::Task<void> RemindersBoardState::patchReminder(QString id, nlohmann::ordered_json body) {
    const QPointer<RemindersBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(id);
    std::exception_ptr failure;
    std::optional<WorkspaceReminder> updated;
    try {
        QCoro::Task<WorkspaceReminder> call = client->updateReminder(id, body);
        updated = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (updated) {
        for (WorkspaceReminder& r : _reminders)
            if (r.id == id) r = *updated;
    } else {
        _error = boardFailureText(failure);
    }
    setBusy(std::nullopt);
}

QCoro::Task<void> RemindersBoardState::completeReminder(WorkspaceReminder reminder) {
    nlohmann::ordered_json body = {{"status", isDone(reminder) ? "pending" : "done"}};
    QCoro::Task<void> patch = patchReminder(reminder.id, std::move(body));
    co_await std::move(patch);
}

QCoro::Task<void> RemindersBoardState::snoozeReminder(WorkspaceReminder reminder, QString remindAt) {
    nlohmann::ordered_json body = {{"remindAt", remindAt.toStdString()}, {"status", "pending"}};
    QCoro::Task<void> patch = patchReminder(reminder.id, std::move(body));
    co_await std::move(patch);
}

QCoro::Task<void> RemindersBoardState::deleteReminder(QString id) {
    const QPointer<RemindersBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(id);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> call = client->deleteReminder(id);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (!failure) std::erase_if(_reminders, [&](const WorkspaceReminder& r) { return r.id == id; });
    else _error = boardFailureText(failure);
    setBusy(std::nullopt);
}

void RemindersBoardState::dispose() {
    _disposed = true;
}

void RemindersBoardState::setBusy(std::optional<QString> id) {
    _busyId = std::move(id);
    emit changed();
}

void RemindersBoardState::setSearch(const QString& text) {
    _search = text.trimmed().toLower();
    emit changed();
}

void RemindersBoardState::setScope(TemporalScope scope) {
    _scope = scope;
    emit changed();
}

QString RemindersBoardState::selectedDay() const { return dayKeyForDate(_selectedDate, _zone); }

void RemindersBoardState::setSelectedDay(const QString& key) {
    // The navigator names days by label; the board keeps the calendar date it stands for, so a
    // board left open past midnight stays on the day the user chose.
    if (const std::optional<QDate> date = dateOfDayKey(key, _zone)) setSelectedDate(*date);
}

void RemindersBoardState::setSelectedDate(const QDate& date) {
    if (!date.isValid()) return;
    _selectedDate = date;
    emit changed();
}

void RemindersBoardState::toggleCompletedExpanded() {
    _completedExpanded = !_completedExpanded;
    emit changed();
}

bool RemindersBoardState::isDayScope(TemporalScope scope) {
    return scope != TemporalScope::upcoming && scope != TemporalScope::all;
}

std::optional<QString> RemindersBoardState::dateKey(const WorkspaceReminder& reminder) const {
    return dateKeyOf(reminder.remindAt, _zone);
}

QString RemindersBoardState::todayKey() const {
    return formatDateKey(clock().now().toTimeZone(_zone).date());
}

std::vector<WorkspaceReminder> RemindersBoardState::filtered() const {
    const QString today = todayKey();
    const std::optional<QString> selectedKey = formatDateKey(_selectedDate);
    std::vector<WorkspaceReminder> out;
    for (const WorkspaceReminder& r : _reminders) {
        const std::optional<QString> key = dateKey(r);
        bool keep = false;
        switch (_scope) {
        case TemporalScope::all: keep = true; break;
        case TemporalScope::upcoming: keep = !isDone(r) && key && *key > today; break;
        default: keep = key && selectedKey && *key == *selectedKey; break;
        }
        if (keep && !_search.isEmpty()) keep = r.message.toLower().contains(_search);
        if (keep) out.push_back(r);
    }
    return out;
}

std::vector<ReminderSection> RemindersBoardState::sections() const {
    const QString today = todayKey();
    std::vector<ReminderSection> out = {{ReminderSection::Kind::overdue, QStringLiteral("Overdue"), {}},
                                        {ReminderSection::Kind::today, QStringLiteral("Today"), {}},
                                        {ReminderSection::Kind::upcoming, QStringLiteral("Upcoming"), {}},
                                        {ReminderSection::Kind::completed, QStringLiteral("Completed"), {}}};
    for (const WorkspaceReminder& r : filtered()) {
        if (isDone(r)) {
            out[3].reminders.push_back(r);
            continue;
        }
        const std::optional<QString> key = dateKey(r);
        if (!key) continue;
        if (*key < today) out[0].reminders.push_back(r);
        else if (*key == today) out[1].reminders.push_back(r);
        else out[2].reminders.push_back(r);
    }
    std::erase_if(out, [](const ReminderSection& s) { return s.reminders.empty(); });
    return out;
}

ReminderNavigatorInputs RemindersBoardState::navigatorInputs() {
    const QPointer<RemindersBoardState> self(this);
    ReminderNavigatorInputs inputs;
    inputs.scope = _scope;
    inputs.selectedDay = selectedDay();
    inputs.reminders = _reminders;
    inputs.onScopeChanged = [self](TemporalScope scope) {
        if (self) self->setScope(scope);
    };
    inputs.onSelectDay = [self](const QString& key) {
        if (self) self->setSelectedDay(key);
    };
    return inputs;
}

}  // namespace tamvo
