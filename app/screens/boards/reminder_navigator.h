#pragma once

#include "screens/boards/reminder_navigator_model.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace tamvo {

class DeskChoice;
class QuietButton;

// The reminders board's scope pills with counts and its day navigation. Rebuilt from a model at
// each redraw; the controls stay in place.
class ReminderNavigator : public QWidget {
    Q_OBJECT
public:
    explicit ReminderNavigator(QWidget* parent = nullptr);
    ~ReminderNavigator() override;

    void setModel(ReminderNavigatorModel model);
    const ReminderNavigatorModel* model() const { return _model.get(); }

private:
    void withModel(const std::function<void(const ReminderNavigatorModel&)>& run) const;

    // Shared so that a tap keeps the model it runs on alive while the board redraws.
    std::shared_ptr<const ReminderNavigatorModel> _model;
    std::array<DeskChoice*, 5> _pills{};
    QuietButton* _dayChip = nullptr;
};

}  // namespace tamvo
