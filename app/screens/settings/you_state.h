#pragma once

#include "native/session_controller.h"
#include "screens/settings/settings_kit.h"
#include "screens/settings/settings_load.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

// What the You pane knows and does: the user's spoken language, time zone and e-mail reminders,
// read from the session at every use and saved one profile key at a time.
class YouState : public QObject {
    Q_OBJECT
public:
    using DeviceZone = std::function<std::optional<QString>()>;
    using StoreOpener = std::function<std::shared_ptr<os::UserDefaults>()>;

    static const QStringList& zoneList();
    // (code, label): Arabic, English, Detect.
    static const std::vector<std::pair<QString, QString>>& spokenLanguages();
    // The zone as shown: underscores become spaces.
    static QString zoneLabel(const QString& zone);

    // Without `deviceZone` / `store`: the zone the product layer last heard from the native host,
    // and the UI layer's preferences file.
    YouState(SessionController* session, SettingsStatusSetter status, DeviceZone deviceZone = {}, StoreOpener store = {},
             QObject* parent = nullptr);

    bool saving() const { return _saving; }
    // The session's configuration, read afresh when the pane opens: until it came, the pane shows
    // the failure or waits in place of the language, zone and e-mail cards, which save nothing.
    QCoro::Task<void> load();
    const SettingsLoad& loadStatus() const { return _load->status(); }
    bool disabled() const;
    QString timezone() const;
    QStringList zoneOptions() const;
    QString spoken() const;
    bool emailReminders() const;
    QString deviceZone() const;
    // The zone the "Use this computer" line offers, when it is shown.
    std::optional<QString> offeredDeviceZone() const;
    QString accountName() const;
    QString accountEmail() const;
    QString initial() const;
    // The address of the account's picture; empty when there is none (or no account yet).
    QString imageUrl() const;

    QCoro::Task<void> saveSpoken(QString code);
    QCoro::Task<void> saveTimezone(QString zone);
    QCoro::Task<void> saveEmailReminders(bool on);

    void dispose();

signals:
    void changed();

private:
    QCoro::Task<void> _save(nlohmann::ordered_json fields, std::optional<QString> zone);

    QPointer<SessionController> _session;
    SettingsStatusSetter _status;
    DeviceZone _deviceZone;
    StoreOpener _store;
    SettingsPaneLoad* _load;
    bool _saving = false;
    bool _disposed = false;
};

}  // namespace tamvo
