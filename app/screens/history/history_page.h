#pragma once

#include "screens/history/history_page_state.h"

#include <QWidget>

class QVBoxLayout;

namespace tamvo {

class RovingFocus;
class DeskPageFrame;
class SessionController;

// The desk's dictation history page. HistoryPageState decides; this draws it, and rebuilds while
// shown whenever the session changes (new voice presets become run-again choices at once).
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(SessionController& session, QWidget* parent = nullptr);
    // For tests and other hosts: the state's client, presets and outside world given directly.
    HistoryPage(std::shared_ptr<const TamvoClient> client, std::function<std::vector<VoicePreset>()> presets,
                HistoryPageState::Outside outside, QWidget* parent = nullptr);
    ~HistoryPage() override;

    HistoryPageState& state() const { return *_state; }
    // Rebuilds from the state now.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();

    HistoryPageState* _state;
    bool _started = false;
    QWidget* _spinner = nullptr;
    DeskPageFrame* _page = nullptr;
    QVBoxLayout* _listHost = nullptr;
    RovingFocus* _cardsFocus = nullptr;
    QWidget* _list = nullptr;
};

}  // namespace tamvo
