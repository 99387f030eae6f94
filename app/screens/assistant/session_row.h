#pragma once

#include "api/models/activity_models.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tamvo {

// Placeholder bars in the quiet colour: two low ones when compact, three taller ones otherwise.
class ActivityLoadingRows : public QWidget {
    Q_OBJECT
public:
    explicit ActivityLoadingRows(bool compact, QWidget* parent = nullptr);
    bool compact() const { return _compact; }

private:
    bool _compact;
};

// One assistant session of the activity page: a head that opens and closes it, with the undo of
// the whole session, and while open its actions, each with its own undo.
class SessionRow : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        AssistantSessionSummary summary;
        bool expanded = false;
        std::optional<QString> busyId;  // the undo running anywhere on the page
        const std::vector<AssistantAction>* actions = nullptr;  // none while not fetched
        std::function<void()> onToggle;
        std::function<void()> onUndoSession;  // none when nothing can be undone
        std::function<void(AssistantAction)> onUndoAction;
    };

    explicit SessionRow(Inputs inputs, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tamvo
