#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace tamvo {

class RovingFocus;

// A row of choices of which one (or none) is chosen (a date scope, a language, a layout): to a
// screen reader radio buttons, each saying whether it is checked; to the keyboard one Tab stop,
// at the chosen one, whose Left and Right move between the choices and Space or Enter chooses.
// The buttons are checkable and say what their owner chose (setChecked); a click only asks.
class ChoiceGroup : public QObject {
    Q_OBJECT
public:
    // The property that makes a checkable button a radio button to a screen reader.
    static constexpr const char* kRadioProperty = "tamvoRadio";

    // `container` holds the choices (not necessarily as direct children).
    explicit ChoiceGroup(QWidget* container, const QList<QAbstractButton*>& choices = {});

    void add(QAbstractButton* choice);
    QList<QAbstractButton*> choices() const;
    RovingFocus* focus() const { return _focus; }

private:
    void follow();

    RovingFocus* _focus;
    QList<QPointer<QAbstractButton>> _choices;
};

}  // namespace tamvo
