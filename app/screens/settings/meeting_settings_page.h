#pragma once

#include "screens/settings/settings_kit.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace tamvo {

class DeskChoice;
class DeskField;
class MeetingSettingsState;
class PrimaryButton;
class SessionController;
class SettingsPaneBody;

// The "Meetings" settings pane: the default meeting type, the summary language and the custom
// summary instructions of new meeting captures.
class MeetingSettingsPage : public QWidget {
    Q_OBJECT
public:
    MeetingSettingsPage(SessionController* session, SettingsStatusSetter status, QWidget* parent = nullptr);
    ~MeetingSettingsPage() override;

    MeetingSettingsState* state() const { return _state; }

private:
    void refresh();

    MeetingSettingsState* _state;
    std::vector<std::pair<QString, DeskChoice*>> _typePills;
    std::vector<std::pair<QString, DeskChoice*>> _languagePills;
    DeskField* _instructions;
    PrimaryButton* _save;
    std::unique_ptr<SettingsPaneBody> _body;
};

}  // namespace tamvo
