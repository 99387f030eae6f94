#pragma once

#include "api/models/account_models.h"
#include "api/models/activity_models.h"
#include "widgets/desk/desk_card.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <vector>

namespace tamvo {

// The time of a take: "09:05" when it is of today, else "3/7 09:05" (month/day), local time; ""
// without a time.
QString historyWhenLabel(const std::optional<QDateTime>& at, const QDateTime& now);

// One take of the dictation history: its preset, time and target application, its text, and
// the copy, paste-again and run-again buttons with the preset choices.
class HistoryCard : public DeskCard {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> togglePicker;
        std::function<void()> copy;
        std::function<void()> paste;
        std::function<void(VoicePreset)> runPreset;
    };

    HistoryCard(const DictateSession& take, const std::vector<VoicePreset>& presets, bool busy, bool pickerOpen,
                Actions actions, QWidget* parent = nullptr);
};

}  // namespace tamvo
