#pragma once

#include <QToolButton>

namespace tamvo {

// A text button that heads what shows below it and can be hidden (the sidebar's note tree): a
// click runs what the button itself does (clicked()); Right and Left, and a screen reader's expand
// and collapse actions, ask to show or hide what it heads (toggleRequested()). A screen reader
// hears whether that is shown.
class DisclosureButton : public QToolButton {
    Q_OBJECT
public:
    explicit DisclosureButton(const QString& text, QWidget* parent = nullptr);

    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);

signals:
    void toggleRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _expanded = true;
};

}  // namespace tamvo
