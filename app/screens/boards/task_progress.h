#pragma once

#include "screens/boards/tasks_board_state.h"

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace tamvo {

class TaskProgressCelebration;

// The card over the tasks: phase title, counts, percentage and bar, with a sparkle burst and a
// shine on the bar when the visible tasks are all done.
class TaskProgress : public QWidget {
    Q_OBJECT
public:
    explicit TaskProgress(TaskProgressFigures figures, QWidget* parent = nullptr);
    ~TaskProgress() override;

    void setFigures(TaskProgressFigures figures);
    const TaskProgressFigures& figures() const { return _figures; }
    TaskProgressCelebration& celebration() const { return *_celebration; }
    QString titleText() const;
    QString countsText() const;
    QString percentText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    TaskProgressFigures _figures;
    TaskProgressCelebration* _celebration;
    QVariantAnimation* _sparkleCtrl;
    QVariantAnimation* _shineCtrl;
    QVariantAnimation* _bar;
    QLabel* _title;
    QLabel* _counts;
    QLabel* _inProgress;
    QLabel* _percent;
};

}  // namespace tamvo
