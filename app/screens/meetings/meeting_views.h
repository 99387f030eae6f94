#pragma once

#include "api/models/meeting_models.h"
#include "screens/meetings/meeting_texts.h"
#include "widgets/desk/app_card.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tamvo {

class SlidingPillTabs;

// One meeting of the board: type and status chips, the actions menu, the title, two lines of the
// summary, the duration, the time and "Open →". A click anywhere on it opens the meeting.
class MeetingCard : public AppCard {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open;
        std::function<void()> exportNote;
        std::function<void()> remove;
    };
    MeetingCard(const MeetingItem& meeting, Actions actions, QWidget* parent = nullptr);

private:
    Actions _actions;
};

// The summary tab: the summary as rendered markdown, then the key decisions and the action items.
class MeetingSummaryTab : public QWidget {
    Q_OBJECT
public:
    MeetingSummaryTab(const MeetingItem& meeting, std::function<void(QString)> onOpenNote, QWidget* parent = nullptr);
};

// The transcript tab: speaker blocks in a detailed or compact mode, or the plain paragraphs of a
// meeting without segments.
class MeetingTranscriptTab : public QWidget {
    Q_OBJECT
public:
    explicit MeetingTranscriptTab(const MeetingItem& meeting, QWidget* parent = nullptr);

    TranscriptViewMode mode() const { return _mode; }
    void setMode(TranscriptViewMode mode);

private:
    void rebuild();

    MeetingItem _meeting;
    TranscriptViewMode _mode = TranscriptViewMode::compact;
    QVBoxLayout* _column = nullptr;
    QWidget* _body = nullptr;
};

}  // namespace tamvo
