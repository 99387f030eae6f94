#pragma once

#include <QObject>
#include <QString>

namespace tamvo {

// News about the workspace that reaches the desk from elsewhere in the app (a recording the
// capture side uploaded), so an open board can show it without being opened again.
class WorkspaceSignals : public QObject {
    Q_OBJECT
public:
    static WorkspaceSignals& instance();

signals:
    // The backend accepted a new meeting recording.
    void meetingSaved(const QString& meetingId);
    // The assistant changed the workspace (a turn committed, a card's action, an undo): what
    // lists tasks, reminders, events or notes loads them again.
    void workspaceChanged();

private:
    WorkspaceSignals() = default;
};

}  // namespace tamvo
