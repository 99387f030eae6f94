#pragma once

#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <memory>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tamvo {

class AccentDateBadge;
class AppPanel;
class DeskPageFrame;
class HomeState;
class MetricBadge;
class PrimaryButton;
class RovingFocus;
class TamvoClient;

// The desk's home page: greeting and counters, quick capture, and the Coming up, Notes and Tasks
// panels. HomeState decides; this widget draws it and turns clicks into the desk's navigation.
class HomeScreen : public QWidget {
    Q_OBJECT

public:
    HomeScreen(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> go, QString displayName,
               std::function<void(QString)> openNote, QWidget* parent = nullptr);
    // Tests name the time zone the page reads its clock in.
    HomeScreen(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> go, QString displayName,
               std::function<void(QString)> openNote, QTimeZone zone, QWidget* parent = nullptr);
    ~HomeScreen() override;

    HomeState& state() const { return *_state; }
    // True while the three panels sit side by side.
    bool panelsSideBySide() const { return _sideBySide; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildCapture();
    QWidget* buildLoadError();
    AppPanel* buildComingPanel();
    AppPanel* buildNotesPanel();
    AppPanel* buildTasksPanel();
    void refresh();
    void fillComing();
    void fillNotes();
    void fillTasks();
    void placePanels();
    void capture();
    void goLater(const QString& key);
    void openNoteLater(const QString& id);

    HomeState* _state;
    std::function<void(QString)> _go;
    std::function<void(QString)> _openNote;
    bool _loadStarted = false;
    bool _recoveryBound = false;
    bool _sideBySide = false;
    bool _panelsPlaced = false;

    QWidget* _spinner = nullptr;
    QWidget* _loadError = nullptr;
    QLabel* _loadErrorText = nullptr;
    DeskPageFrame* _page = nullptr;
    QLabel* _greeting = nullptr;
    MetricBadge* _openTasksBadge = nullptr;
    MetricBadge* _notesBadge = nullptr;
    QLineEdit* _captureField = nullptr;
    QLabel* _captureError = nullptr;
    PrimaryButton* _captureButton = nullptr;
    AccentDateBadge* _dateBadge = nullptr;
    QLineEdit* _taskSearch = nullptr;
    AppPanel* _comingPanel = nullptr;
    AppPanel* _notesPanel = nullptr;
    AppPanel* _tasksPanel = nullptr;
    QVBoxLayout* _comingBody = nullptr;
    QVBoxLayout* _notesBody = nullptr;
    QVBoxLayout* _tasksBody = nullptr;
    QGridLayout* _panels = nullptr;
    // Each list on the page is one Tab stop.
    RovingFocus* _comingFocus = nullptr;
    RovingFocus* _notesFocus = nullptr;
    RovingFocus* _tasksFocus = nullptr;
};

}  // namespace tamvo
