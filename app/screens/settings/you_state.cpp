#include "screens/settings/you_state.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "screens/settings/settings_saving.h"
#include "native/product_host.h"
#include "os/linux/json_user_defaults.h"

namespace tamvo {

const QStringList& YouState::zoneList() {
    static const QStringList zones{
        QStringLiteral("UTC"),           QStringLiteral("Africa/Cairo"),        QStringLiteral("Africa/Khartoum"),
        QStringLiteral("Asia/Amman"),    QStringLiteral("Asia/Beirut"),         QStringLiteral("Asia/Dubai"),
        QStringLiteral("Asia/Kuwait"),   QStringLiteral("Asia/Riyadh"),         QStringLiteral("Europe/Berlin"),
        QStringLiteral("Europe/London"), QStringLiteral("Europe/Paris"),        QStringLiteral("America/Chicago"),
        QStringLiteral("America/Denver"), QStringLiteral("America/Los_Angeles"), QStringLiteral("America/New_York"),
    };
    return zones;
}

const std::vector<std::pair<QString, QString>>& YouState::spokenLanguages() {
    static const std::vector<std::pair<QString, QString>> languages{
        {QStringLiteral("ar"), QStringLiteral("Arabic")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QString(), QStringLiteral("Detect")},
    };
    return languages;
}

QString YouState::zoneLabel(const QString& zone) {
    QString label = zone;
    return label.replace(QLatin1Char('_'), QLatin1Char(' '));
}

YouState::YouState(SessionController* session, SettingsStatusSetter status, DeviceZone deviceZone, StoreOpener store,
                   QObject* parent)
    : QObject(parent), _session(session), _status(std::move(status)), _deviceZone(std::move(deviceZone)),
      _store(std::move(store)), _load(new SettingsPaneLoad(session, {}, this)) {
    connect(_load, &SettingsPaneLoad::changed, this, [this] {
        if (!_disposed) emit changed();
    });
    if (!_deviceZone) _deviceZone = [] { return ProductHost::lastTimezone(); };
    if (!_store) _store = []() -> std::shared_ptr<os::UserDefaults> { return os::JsonUserDefaults::openPreferences(); };
}

void YouState::dispose() {
    _disposed = true;
    _load->dispose();
}

QCoro::Task<void> YouState::load() { return _load->load(); }

bool YouState::disabled() const { return _saving || !_session || !_session->me() || !loadStatus().showsData(); }

QString YouState::timezone() const {
    const QString zone = _session && _session->me() ? _session->me()->timezone.trimmed() : QString();
    return zone.isEmpty() ? QStringLiteral("UTC") : zone;
}

QStringList YouState::zoneOptions() const {
    const QString zone = timezone();
    if (zoneList().contains(zone)) return zoneList();
    return QStringList{zone} + zoneList();
}

QString YouState::spoken() const {
    return _session && _session->me() ? _session->me()->spokenLanguageHint.trimmed().toLower() : QString();
}

bool YouState::emailReminders() const { return !_session || !_session->me() || _session->me()->emailReminderEnabled; }

QString YouState::deviceZone() const { return _deviceZone().value_or(QString()); }

std::optional<QString> YouState::offeredDeviceZone() const {
    const QString device = deviceZone();
    if (device.isEmpty() || device == timezone()) return std::nullopt;
    return device;
}

QString YouState::accountName() const {
    if (_session && _session->me() && !_session->me()->displayName.isEmpty()) return _session->me()->displayName;
    if (_session && _session->auth() && !_session->auth()->displayName.isEmpty()) return _session->auth()->displayName;
    return QStringLiteral("Signed in");
}

QString YouState::accountEmail() const {
    if (_session && _session->me()) return _session->me()->email;
    if (_session && _session->auth()) return _session->auth()->email;
    return QString();
}

QString YouState::imageUrl() const {
    return _session && _session->me() ? _session->me()->imageUrl.trimmed() : QString();
}

QString YouState::initial() const {
    QString name;
    if (_session && _session->me() && !_session->me()->displayName.isEmpty()) name = _session->me()->displayName;
    else if (_session && _session->auth() && !_session->auth()->displayName.isEmpty()) name = _session->auth()->displayName;
    return name.isEmpty() ? QStringLiteral("U") : name.left(1).toUpper();
}

QCoro::Task<void> YouState::saveSpoken(QString code) {
    nlohmann::ordered_json fields{{"spokenLanguageHint", code.toStdString()}};
    return _save(std::move(fields), std::nullopt);
}

QCoro::Task<void> YouState::saveTimezone(QString zone) {
    nlohmann::ordered_json fields{{"timezone", zone.toStdString()}};
    return _save(std::move(fields), zone);
}

QCoro::Task<void> YouState::saveEmailReminders(bool on) {
    nlohmann::ordered_json fields{{"emailReminderEnabled", on}};
    return _save(std::move(fields), std::nullopt);
}

QCoro::Task<void> YouState::_save(nlohmann::ordered_json fields, std::optional<QString> zone) {
    if (disabled()) co_return;
    const QPointer<YouState> self(this);
    const QPointer<SessionController> session = _session;
    const SettingsStatusSetter status = _status;
    _saving = true;
    emit changed();
    std::function<void()> pinZone;
    if (zone) {
        // The choice is pinned (or handed back to the computer) before the backend hears of it.
        // It runs at once, before the first wait, while this state is sure to live.
        pinZone = [this, zone = *zone] {
            const bool manual = zone != deviceZone();
            const std::shared_ptr<os::UserDefaults> store = _store();
            store->set(ProductHost::kTimezoneManualKey, os::StoredValue(manual));
        };
    }
    QCoro::Task<AccountSaveLeftover> saving = saveAccountFields(session, status, std::move(fields), std::move(pinZone));
    const AccountSaveLeftover leftover = co_await std::move(saving);
    const std::exception_ptr other = leftover.failure;
    if (self && !_disposed) {
        _saving = false;
        emit changed();
    }
    if (other) std::rethrow_exception(other);
}

}  // namespace tamvo
