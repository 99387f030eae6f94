#pragma once

#include <QWidget>

class QLabel;

namespace tamvo {

// A 56 x 56 accent tile with three centred lines in the card colour: `top` (20 px), `middle`
// (11 px) and `bottom` (10 px at 72 %).
class AccentDateBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 56;

    AccentDateBadge(const QString& top, const QString& middle, const QString& bottom, QWidget* parent = nullptr);

    void setTexts(const QString& top, const QString& middle, const QString& bottom);
    QString top() const;
    QString middle() const;
    QString bottom() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _top;
    QLabel* _middle;
    QLabel* _bottom;
};

}  // namespace tamvo
