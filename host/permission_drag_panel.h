#pragma once

#include <QLabel>
#include <QWidget>

#include <memory>

class QMouseEvent;

namespace tamvo {

// The floating helper next to the system's privacy settings: the app's icon, a short
// instruction and a way back to the setup. It never takes focus.
class PermissionDragPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 280;
    static constexpr int panelHeight = 120;

    explicit PermissionDragPanel(QWidget* parent = nullptr);

    QWidget* icon() const { return _icon; }
    QLabel* label() const { return _label; }
    QWidget* backButton() const { return _button; }

signals:
    void backToSetupRequested();
    void iconPressed(QMouseEvent* event);

private:
    QWidget* _icon = nullptr;
    QLabel* _label = nullptr;
    QWidget* _button = nullptr;
};

// The app's icon in the panel; a press starts the drag of the application.
class PermissionDragIcon : public QLabel {
    Q_OBJECT
public:
    explicit PermissionDragIcon(QWidget* parent = nullptr);

signals:
    void pressed(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Dragging the application into the system's privacy lists, from the desk or from the panel.
// Linux has no settings list that takes a dropped application: a drag never begins, and the
// panel is built and placed but stays hidden, since no settings application to pair it with
// ever comes to front. Main thread only.
class AppBundleDrag : public QObject {
    Q_OBJECT
public:
    explicit AppBundleDrag(QObject* parent = nullptr);
    ~AppBundleDrag() override;

    // Keeps the last press inside the app for a later drag from the desk; nothing to keep here.
    void install();
    // Whether a drag of the application began; never on Linux.
    bool begin(QMouseEvent* event = nullptr);
    void showWithSettings();
    void dismissSettingsPanel();
    // The panel's button: hide the panel and go back to the desk.
    void backToSetup();

    PermissionDragPanel* settingsPanel() const { return _settingsPanel.get(); }

private:
    std::unique_ptr<PermissionDragPanel> _settingsPanel;
};

}  // namespace tamvo
