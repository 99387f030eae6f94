#pragma once

#include <QString>
#include <QWidget>

#include <array>

class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;

namespace tamvo {

// The card shown while the finished conversation is being saved: a bar and four items that fill
// in one after another.
class OnboardingTailoringView : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString title;
        QString subtitle;
    };
    static const std::array<Item, 4>& items();
    // (steps + 1) / 5 kept within 0.15..1.0.
    static double progressFor(int completedSteps);

    explicit OnboardingTailoringView(QWidget* parent = nullptr);

    // `animate` false moves every look at once (reduced motion).
    void setCompletedSteps(int steps, bool animate);
    int completedSteps() const { return _steps; }
    double progress() const;

private:
    struct Row {
        QWidget* frame = nullptr;
        QLabel* mark = nullptr;
        QGraphicsOpacityEffect* opacity = nullptr;
    };

    void applyLooks(bool animate);

    int _steps = -1;
    QProgressBar* _bar;
    std::array<Row, 4> _rows;
};

}  // namespace tamvo
