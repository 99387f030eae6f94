#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <vector>

namespace tamvo::os {

// One row of a menu. `action` names what choosing it does (empty: the row does nothing and
// shows disabled); a row with a submenu opens it instead. Key equivalents are shown only.
struct MenuItem {
    enum class Kind { item, separator };
    Kind kind = Kind::item;
    QString title;
    QString action;
    QVariant representedObject;
    QString keyEquivalent;
    quint64 keyModifiers = 0;  // EventFlags bits
    // A shortcut that works outside the menu, shown beside the title as the desktop names its
    // keys ("Ctrl+Alt+D", "Alt ×2"); shown only.
    QString shortcutText;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> submenu;

    static MenuItem separator();
    bool operator==(const MenuItem&) const = default;
};

using Menu = std::vector<MenuItem>;


// The shape of `source` (its alpha) filled with `colour`: how a template image is coloured.
QImage tintedImage(const QImage& source, const QColor& colour);

// The application's icon in the desktop's status area (the tray) and its menu, which is
// replaced as a whole, never edited in place.
class StatusItem : public QObject {
    Q_OBJECT
public:
    ~StatusItem() override;

    // Puts the icon in the status area; later calls do nothing.
    virtual void install(const QString& toolTip) = 0;
    virtual bool isInstalled() const = 0;
    // Whether the desktop has a status area to put the icon in (stock GNOME has none).
    virtual bool isAvailable() const = 0;
    // A template image is a shape the desktop colours to match its panel; otherwise the image
    // keeps its own colours.
    virtual void setImage(const QImage& image, bool isTemplate) = 0;
    virtual void setMenu(const Menu& menu) = 0;

signals:
    // The user chose a row of the menu (or of one of its submenus).
    void triggered(const tamvo::os::MenuItem& item);
};

// A menu that pops up at a point (screen coordinates, origin bottom left, y up) and goes away
// after one choice.
class ContextMenu : public QObject {
    Q_OBJECT
public:
    ~ContextMenu() override;

    virtual void popUp(const Menu& menu, QPointF location) = 0;

signals:
    void triggered(const tamvo::os::MenuItem& item);
    // Closed without a choice.
    void dismissed();
};

}  // namespace tamvo::os
