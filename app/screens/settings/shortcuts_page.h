#pragma once

#include "screens/settings/settings_kit.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tamvo {

class SessionController;
class SettingsStandInSlot;
class ShortcutsState;

// The "Shortcuts" settings pane: how Dictate, Improve, the macros, the presets and the assistant
// start, and the Dictate and Rewrite switches. It draws what its ShortcutsState holds and rebuilds
// whenever that changes.
class ShortcutsPage : public QWidget {
    Q_OBJECT
public:
    ShortcutsPage(SessionController* session, SettingsStatusSetter status, QWidget* parent = nullptr);
    ~ShortcutsPage() override;

    ShortcutsState* state() const { return _state; }

private:
    void rebuild();
    QWidget* dictateCard();
    QWidget* rewriteCard();
    QWidget* assistantCard();

    ShortcutsState* _state;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
    std::unique_ptr<SettingsStandInSlot> _standIn;
};

}  // namespace tamvo
