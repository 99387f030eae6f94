#pragma once

#include "widgets/desk/desk_top_bar.h"

class QAbstractButton;

namespace tamvo {

// The top bar of the setup screens: the brand word (not clickable), "/", the label ("Setup",
// "Sign in") and, only when sign-out is offered, a "Sign out" text button (signOutRequested()).
class DesktopSetupBar : public DeskTopBar {
    Q_OBJECT
public:
    explicit DesktopSetupBar(const QString& label, bool offersSignOut = false, QWidget* parent = nullptr);

    bool offersSignOut() const { return _offersSignOut; }
    void setOffersSignOut(bool offers);
    QAbstractButton* signOutButton() const { return _signOut; }

signals:
    void signOutRequested();

private:
    QAbstractButton* _signOut;
    bool _offersSignOut;
};

}  // namespace tamvo
