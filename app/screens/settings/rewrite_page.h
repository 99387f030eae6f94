#pragma once

#include "screens/settings/settings_kit.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tamvo {

class RewriteState;
class SessionController;
class SettingsStandInSlot;

// The "Rewrite" settings pane: the Rewrite switch, the Improve shortcut, the built-in modes and
// the rewrite macros with their editor.
class RewritePage : public QWidget {
    Q_OBJECT
public:
    RewritePage(SessionController* session, SettingsStatusSetter status, QWidget* parent = nullptr);
    ~RewritePage() override;

    RewriteState* state() const { return _state; }

private:
    void rebuild();

    RewriteState* _state;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
    std::unique_ptr<SettingsStandInSlot> _standIn;
};

}  // namespace tamvo
