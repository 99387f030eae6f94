#include "screens/settings/meeting_settings_state.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "screens/settings/settings_saving.h"

namespace tamvo {

const std::vector<std::pair<QString, QString>>& MeetingSettingsState::meetingTypes() {
    static const std::vector<std::pair<QString, QString>> types{
        {QStringLiteral("general"), QStringLiteral("General")},
        {QStringLiteral("standup"), QStringLiteral("Standup")},
        {QStringLiteral("client_call"), QStringLiteral("Client call")},
        {QStringLiteral("brainstorming"), QStringLiteral("Brainstorm")},
    };
    return types;
}

const std::vector<std::pair<QString, QString>>& MeetingSettingsState::summaryLanguages() {
    static const std::vector<std::pair<QString, QString>> languages{
        {QStringLiteral("same_as_meeting"), QStringLiteral("Same as meeting")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ar"), QStringLiteral("Arabic")},
    };
    return languages;
}

MeetingSettingsState::MeetingSettingsState(SessionController* session, SettingsStatusSetter status, QObject* parent)
    : QObject(parent), _session(session), _status(std::move(status)), _load(new SettingsPaneLoad(session, {}, this)) {
    connect(_load, &SettingsPaneLoad::changed, this, [this] {
        if (!_disposed) emit changed();
    });
    if (_session && _session->me()) {
        const Me& me = *_session->me();
        _meetingType = me.defaultMeetingType;
        _summaryLanguage = me.defaultSummaryLanguage;
        _instructions = me.meetingSummaryInstructions;
    }
    if (_session) connect(_session, &SessionController::changed, this, &MeetingSettingsState::_onSession);
}

MeetingSettingsState::~MeetingSettingsState() { dispose(); }

void MeetingSettingsState::dispose() {
    if (_disposed) return;
    _disposed = true;
    _load->dispose();
    if (_session) disconnect(_session, nullptr, this, nullptr);
}

QCoro::Task<void> MeetingSettingsState::load() { return _load->load(); }

bool MeetingSettingsState::disabled() const {
    return _saving || !_session || !_session->me() || !loadStatus().showsData();
}

void MeetingSettingsState::_onSession() {
    if (_disposed || _saving || !_session || !_session->me()) return;
    const Me& me = *_session->me();
    _meetingType = me.defaultMeetingType;
    _summaryLanguage = me.defaultSummaryLanguage;
    if (_instructions != me.meetingSummaryInstructions) _instructions = me.meetingSummaryInstructions;
    emit changed();
}

QCoro::Task<void> MeetingSettingsState::chooseMeetingType(QString value) {
    if (disabled()) co_return;
    _meetingType = value;
    nlohmann::ordered_json fields{{"defaultMeetingType", value.toStdString()}};
    co_await _save(std::move(fields));
}

QCoro::Task<void> MeetingSettingsState::chooseSummaryLanguage(QString value) {
    if (disabled()) co_return;
    _summaryLanguage = value;
    nlohmann::ordered_json fields{{"defaultSummaryLanguage", value.toStdString()}};
    co_await _save(std::move(fields));
}

QCoro::Task<void> MeetingSettingsState::saveInstructions() {
    if (disabled()) co_return;
    nlohmann::ordered_json fields{{"meetingSummaryInstructions", _instructions.trimmed().toStdString()}};
    co_await _save(std::move(fields));
}

QCoro::Task<void> MeetingSettingsState::_save(nlohmann::ordered_json fields) {
    const QPointer<MeetingSettingsState> self(this);
    const QPointer<SessionController> session = _session;
    const SettingsStatusSetter status = _status;
    _saving = true;
    emit changed();
    QCoro::Task<AccountSaveLeftover> saving = saveAccountFields(session, status, std::move(fields));
    const AccountSaveLeftover leftover = co_await std::move(saving);
    const std::exception_ptr other = leftover.failure;
    if (self && !_disposed) {
        _saving = false;
        emit changed();
    }
    if (other) std::rethrow_exception(other);
}

}  // namespace tamvo
