#pragma once

#include "native/session_controller.h"
#include "screens/settings/settings_kit.h"
#include "screens/settings/settings_load.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace tamvo {

// What the Meetings pane knows and does: the defaults of new meeting captures, taken from the
// session's user record and saved one profile key at a time.
class MeetingSettingsState : public QObject {
    Q_OBJECT
public:
    // (value, label) in display order.
    static const std::vector<std::pair<QString, QString>>& meetingTypes();
    static const std::vector<std::pair<QString, QString>>& summaryLanguages();

    MeetingSettingsState(SessionController* session, SettingsStatusSetter status, QObject* parent = nullptr);
    ~MeetingSettingsState() override;

    const QString& meetingType() const { return _meetingType; }
    const QString& summaryLanguage() const { return _summaryLanguage; }
    const QString& instructions() const { return _instructions; }
    void setInstructions(const QString& text) { _instructions = text; }
    bool saving() const { return _saving; }
    // The session's configuration, read afresh when the pane opens: until it came, the pane shows
    // the failure or waits in place of its cards, and saves nothing (the instructions field would
    // otherwise send its empty text over the stored instructions).
    QCoro::Task<void> load();
    const SettingsLoad& loadStatus() const { return _load->status(); }
    // While saving, while the session has no user record, or while the pane has not loaded.
    bool disabled() const;

    QCoro::Task<void> chooseMeetingType(QString value);
    QCoro::Task<void> chooseSummaryLanguage(QString value);
    QCoro::Task<void> saveInstructions();

    void dispose();

signals:
    void changed();

private:
    QCoro::Task<void> _save(nlohmann::ordered_json fields);
    void _onSession();

    QPointer<SessionController> _session;
    SettingsStatusSetter _status;
    QString _meetingType = QStringLiteral("general");
    QString _summaryLanguage = QStringLiteral("same_as_meeting");
    QString _instructions;
    SettingsPaneLoad* _load;
    bool _saving = false;
    bool _disposed = false;
};

}  // namespace tamvo
