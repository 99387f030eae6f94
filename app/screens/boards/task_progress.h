#pragma once

#include "screens/boards/task_progress_phase.h"
#include "screens/boards/tasks_board_state.h"

#include <QWidget>

class QLabel;
class QPainter;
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
    // The phase whose badge is drawn (the new one while the badge swaps), the size the percentage is
    // drawn at relative to its normal size, and the title's opacity.
    TaskProgressPhase badgePhase() const { return _phase; }
    qreal percentScale() const;
    qreal titleOpacity() const;

    // Paints the phase badge into `box`: the old badge shrinking away, the new one growing in.
    void paintBadge(QPainter& painter, const QRectF& box) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void stepTitle();

    TaskProgressFigures _figures;
    TaskProgressCelebration* _celebration;
    QVariantAnimation* _sparkleCtrl;
    QVariantAnimation* _shineCtrl;
    QVariantAnimation* _bar;
    // The badge swap (280 ms), the title's fade (220 ms) and the percentage's pop (300 ms).
    QVariantAnimation* _badgeSwap;
    QVariantAnimation* _titleFade;
    QVariantAnimation* _percentPop;
    TaskProgressPhase _phase;
    TaskProgressPhase _oldPhase;
    QString _oldTitle;
    qreal _percentBaseSize = 14;
    QWidget* _badge = nullptr;
    QLabel* _title;
    QLabel* _counts;
    QLabel* _inProgress;
    QLabel* _percent;
};

}  // namespace tamvo
