#pragma once

#include "screens/meetings/meetings_board_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace tamvo {

class DeskPageFrame;
class RovingFocus;

// The desk's meetings page. MeetingsBoardState decides; this draws it.
class MeetingsBoard : public QWidget {
    Q_OBJECT
public:
    MeetingsBoard(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openMeeting,
                  std::function<void(QString)> openNote, QWidget* parent = nullptr);
    ~MeetingsBoard() override;

    MeetingsBoardState& state() const { return *_state; }

private:
    void build();
    void refresh();

    MeetingsBoardState* _state;
    std::function<void(QString)> _openMeeting;
    QWidget* _spinner = nullptr;
    DeskPageFrame* _page = nullptr;
    QWidget* _countPill = nullptr;
    QLabel* _count = nullptr;
    QLineEdit* _search = nullptr;
    QToolButton* _clear = nullptr;
    QVBoxLayout* _listHost = nullptr;
    QWidget* _list = nullptr;
    RovingFocus* _cardsFocus = nullptr;
};

// The desk's page of one meeting. MeetingDetailState decides; this draws it and takes its keys.
class MeetingDetailView : public QWidget {
    Q_OBJECT
public:
    MeetingDetailView(QString meetingId, std::shared_ptr<const TamvoClient> client, MeetingDetailState::Actions actions,
                      QWidget* parent = nullptr);
    ~MeetingDetailView() override;

    MeetingDetailState& state() const { return *_state; }
    QLineEdit* titleField() const { return _titleField; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    QWidget* header();
    QWidget* body();

    MeetingDetailState* _state;
    QVBoxLayout* _outer = nullptr;
    QWidget* _shown = nullptr;
    QLineEdit* _titleField = nullptr;
    QString _titleText;
    bool _wasEditing = false;
    // The selected tab's content, kept across rebuilds until the tab or the meeting changes.
    QPointer<QWidget> _tabContent;
    int _tabContentTab = -1;
    int _tabContentRevision = -1;
};

}  // namespace tamvo
