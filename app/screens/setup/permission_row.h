#pragma once

#include "widgets/desk/desk_card.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>


class QLabel;
class QProgressBar;

namespace tamvo {

class PrimaryButton;
struct TextStyle;

// A wrapping label of the setup screens, named `name`, in `style`.
QLabel* setupLabel(const QString& text, const QString& name, const TextStyle& style, QWidget* parent = nullptr);
// The thin indeterminate bar of the setup screens, named `name`.
QProgressBar* setupProgressBar(const QString& name, QWidget* parent = nullptr);

struct PermissionItem;

// The round mark at the start of a permission row: the permission's icon (or its initial) in the
// row's colour.
class PermissionBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 36;

    PermissionBadge(QString iconName, QString fallbackText, QColor color, QWidget* parent = nullptr);
    void setColor(QColor color);
    QColor color() const { return _color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _iconName;
    QString _fallback;
    QColor _color;
};

// One permission as a card: its badge, title and explanation, and a check mark once granted or,
// while it is missing, an "Allow" button, or the `help` text where no request can grant it.
// Named "permission-<key>".
class PermissionRow : public DeskCard {
    Q_OBJECT
public:
    // `settings`: beside the help, a button that opens the desktop's settings for it.
    PermissionRow(const PermissionItem& item, bool granted, const QString& help = {}, QWidget* parent = nullptr,
                  bool settings = false);

    QString key() const { return _key; }
    bool granted() const { return _granted; }
    void setAllowEnabled(bool enabled);

signals:
    void allowRequested(QString key);

private:
    QString _key;
    bool _granted;
    PrimaryButton* _allow = nullptr;
};

// The app's logo that the user drags into a system list of apps; a mouse drag that starts on it
// emits `dragStarted` once per press.
class AppDragHandle : public QWidget {
    Q_OBJECT
public:
    static const QString kAccessibleName;

    explicit AppDragHandle(QWidget* parent = nullptr);

signals:
    void dragStarted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> _pressedAt;
};

// The card below the rows for an app missing from a system list: the drag handle beside
// "Tamvo missing from the list?". Named "permission-app-drag".
class AppDragTile : public DeskCard {
    Q_OBJECT
public:
    explicit AppDragTile(QWidget* parent = nullptr);
    AppDragHandle* handle() const { return _handle; }

private:
    AppDragHandle* _handle;
};

}  // namespace tamvo
