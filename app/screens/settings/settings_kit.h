#pragma once

#include "widgets/desk/desk_switch.h"
#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tamvo {

class TamvoClientException;

// The text a pane shows for a failed backend call.
QString settingsErrorMessage(const TamvoClientException& error);

// What a pane reports to the settings frame's status line; empty when there is no frame.
using SettingsStatusSetter = std::function<void(QString)>;

// Runs a pane's action to its end without waiting for it. A failure that escapes the action goes
// to the uncaught-error handler, like any other failure of a screen's asynchronous action.
void startSettingsAction(QCoro::Task<void> action);

// A pane's heading: the title, the muted subtitle under it, an optional control at the right.
class SettingsPageHeader : public QWidget {
    Q_OBJECT
public:
    SettingsPageHeader(const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
                       QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;

private:
    QLabel* _title;
    QLabel* _subtitle;
};

// A small semi-bold muted label, with an optional lighter hint under it.
class SettingsLabel : public QWidget {
    Q_OBJECT
public:
    explicit SettingsLabel(const QString& label, const QString& hint = QString(), QWidget* parent = nullptr);
};

// The desk's on/off switch as the settings rows use it. Flipping it emits toggled(bool).
class SettingsSwitch : public DeskSwitch {
    Q_OBJECT
public:
    explicit SettingsSwitch(bool on, QWidget* parent = nullptr);
};

// A card: title over description on the left, a switch on the right.
class SettingsPrefRow : public QWidget {
    Q_OBJECT
public:
    SettingsPrefRow(const QString& title, const QString& description, SettingsSwitch* trailing, QWidget* parent = nullptr);
    SettingsSwitch* trailing() const { return _switch; }

private:
    SettingsSwitch* _switch;
};

// Asks "Delete “name”?"; true only when the user chose "Delete".
QCoro::Task<bool> confirmDeleteSettingsItem(QWidget* context, QString name);
// The same, over `context` while it lives; false once it is gone.
QCoro::Task<bool> confirmDeleteSettingsItemOver(QPointer<QWidget> context, QString name);

// Gives `page` a frameless scrolling area and returns the column inside it (8 px margins).
QVBoxLayout* settingsScrollColumn(QWidget* page);
// Puts a fresh content widget (a child of `parent`) in place of `content`, whose old one leaves
// the page at once and goes later, since one of its controls may be running its own action.
// Returns its column: no margins, 12 px between items.
QVBoxLayout* renewSettingsContent(QPointer<QWidget>& content, QWidget* parent = nullptr);

}  // namespace tamvo
