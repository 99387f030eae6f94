#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

class CaptureHost;

// Where the desktop has no status area (stock GNOME has none), the desk carries what the tray
// icon would: a button with the tray menu's rows, and, the first time the app finds no tray, a
// note on how to reach it once its window is closed. Main thread only.
class DeskPresenceBar : public QWidget {
    Q_OBJECT
public:
    // Set once the note was shown (recordNoteShown()); it is not shown again.
    static inline const QString noteShownKey = QStringLiteral("tamvo.desk.noTrayNote.shown");
    static const QString& noteText();

    DeskPresenceBar(CaptureHost& capture, os::UserDefaults& defaults, QWidget* parent = nullptr);

    // Whether the note is part of the bar (shown at this launch and not yet dismissed).
    bool showsNote() const;
    // Records that the note was shown, once it is on screen: the owner calls it after the desk's
    // first frame, so that the settings file is not written in the way of that frame.
    void recordNoteShown();
    void dismissNote();
    // Opens the tray's rows, as they are now, under the menu button.
    void popUpMenu();
    // The menu open now, or nullptr.
    QMenu* openMenu() const;

private:
    CaptureHost& _capture;
    os::UserDefaults& _defaults;
    bool _noteInThisLaunch = false;
    QLabel* _note = nullptr;
    QPushButton* _dismiss = nullptr;
    QPushButton* _menuButton = nullptr;
    QPointer<QMenu> _menu;
};

}  // namespace tamvo
