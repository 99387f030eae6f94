#pragma once

#include "screens/assistant/assistant_activity_state.h"

#include <QWidget>

class QVBoxLayout;

namespace tamvo {

class RovingFocus;
class DeskPageFrame;

// The desk's assistant activity page. AssistantActivityState decides; this draws it.
class AssistantActivityPage : public QWidget {
    Q_OBJECT
public:
    explicit AssistantActivityPage(std::shared_ptr<const TamvoClient> client, QWidget* parent = nullptr);
    ~AssistantActivityPage() override;

    AssistantActivityState& state() const { return *_state; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();

    AssistantActivityState* _state;
    bool _started = false;
    DeskPageFrame* _page = nullptr;
    QVBoxLayout* _listHost = nullptr;
    RovingFocus* _rowsFocus = nullptr;
    QWidget* _list = nullptr;
};

}  // namespace tamvo
