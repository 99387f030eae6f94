#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace tamvo {

// The visible keyboard focus of every control: a ring drawn around the focused control, on a
// see-through layer over its window, whenever the focus did not come from a mouse click. Controls
// need nothing of their own; the ring follows the control when it or a parent moves (scrolling)
// and goes when the focus leaves or the control hides.
class FocusRing : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 2;
    static constexpr int kGap = 1;

    // One ring for the whole application; a second call does nothing. Needs the application.
    static void installForApplication();
    // The ring's layer in `window`, when one was made there.
    static QWidget* layerOf(const QWidget* window);

    ~FocusRing() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);

    void showAround(QWidget* control);
    void hide();
    void place();
    void watchChain(QWidget* control);
    void unwatchChain();

    QPointer<QWidget> _control;
    QPointer<QWidget> _layer;
    std::vector<QPointer<QWidget>> _watched;
};

}  // namespace tamvo
