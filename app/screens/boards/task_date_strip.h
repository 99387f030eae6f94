#pragma once

#include "screens/boards/task_date_strip_model.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QHBoxLayout;

namespace tamvo {

class DeskChoice;
class PillButton;

// One day of the week strip: weekday (or "TODAY"), day of the month and a dot for its tasks.
class DayCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit DayCard(QWidget* parent = nullptr);
    void setDay(const DayInfo& info, bool selected);
    const DayInfo& info() const { return _info; }
    bool selected() const { return _selected; }
    // "TODAY" or the weekday in capitals.
    QString weekdayLine() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Checked while selected (a screen reader says so); a click only asks the board.
    void nextCheckState() override {}

private:
    DayInfo _info;
    bool _selected = false;
};

// The tasks board's week strip. Built anew from a model at each redraw of the board; the controls
// stay in place and only change what they show.
class TaskDateStrip : public QWidget {
    Q_OBJECT
public:
    explicit TaskDateStrip(QWidget* parent = nullptr);
    ~TaskDateStrip() override;

    void setModel(TaskDateStripModel model);
    const TaskDateStripModel* model() const { return _model.get(); }

private:
    // Shared so that a tap keeps the model it runs on alive while the board redraws the strip.
    std::shared_ptr<const TaskDateStripModel> _model;
    void withModel(const std::function<void(const TaskDateStripModel&)>& run) const;
    std::array<DeskChoice*, 4> _pills{};
    PillButton* _overdue = nullptr;
    QLabel* _header = nullptr;
    std::array<DayCard*, 7> _cards{};
};

}  // namespace tamvo
