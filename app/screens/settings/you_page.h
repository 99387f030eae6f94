#pragma once

#include "screens/settings/settings_kit.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tamvo {

class SessionController;
class SettingsStandInSlot;
class YouState;

// The "You" settings pane: the spoken language, the time zone, e-mail reminders, the account and
// the feedback forum. It shows what the session holds and rebuilds after each of its own saves.
class YouPage : public QWidget {
    Q_OBJECT
public:
    YouPage(SessionController* session, SettingsStatusSetter status, QWidget* parent = nullptr);
    ~YouPage() override;

    YouState* state() const { return _state; }

private:
    void rebuild();
    // The language and zone card and the e-mail card.
    void addSettingsCards(QVBoxLayout* column);
    void addAccountCards(QVBoxLayout* column);

    QPointer<SessionController> _session;
    YouState* _state;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
    std::unique_ptr<SettingsStandInSlot> _standIn;
};

}  // namespace tamvo
