#pragma once

#include "screens/settings/settings_kit.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tamvo {

class DictateSettingsState;
class SessionController;
class SettingsStandInSlot;

// The "Dictate" settings pane: how Dictate starts, the spoken language, silence stripping and the
// voice presets with their editor.
class DictateSettingsPage : public QWidget {
    Q_OBJECT
public:
    DictateSettingsPage(SessionController* session, SettingsStatusSetter status, QWidget* parent = nullptr);
    ~DictateSettingsPage() override;

    DictateSettingsState* state() const { return _state; }

private:
    void rebuild();

    DictateSettingsState* _state;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
    std::unique_ptr<SettingsStandInSlot> _standIn;
};

}  // namespace tamvo
