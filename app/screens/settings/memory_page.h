#pragma once

#include "screens/settings/settings_kit.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace tamvo {

class DeskField;
class MemoryState;
class PrimaryButton;
class QuietButton;
class SessionController;
class SettingsPaneBody;

// The "Memory" settings pane: the profile, the remembered facts and scenarios, export and clear.
class MemoryPage : public QWidget {
    Q_OBJECT
public:
    MemoryPage(SessionController* session, SettingsStatusSetter status, QWidget* parent = nullptr);
    ~MemoryPage() override;

    MemoryState* state() const { return _state; }

private:
    void refresh();
    QWidget* factsList();
    QWidget* scenariosList();

    MemoryState* _state;
    QLabel* _counts;
    DeskField* _profile;
    DeskField* _conditions;
    PrimaryButton* _save;
    QuietButton* _export;
    QuietButton* _wipe;
    std::unique_ptr<SettingsPaneBody> _body;
    QVBoxLayout* _factsColumn;
    QVBoxLayout* _scenariosColumn;
    QPointer<QWidget> _facts;
    QPointer<QWidget> _scenarios;
};

}  // namespace tamvo
