#pragma once

#include "native/session_controller.h"
#include "screens/settings/settings_kit.h"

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
    // While saving, or while the session has no user record.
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
    bool _saving = false;
    bool _disposed = false;
};

}  // namespace tamvo
