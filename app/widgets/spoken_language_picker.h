#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tamvo {

// "I speak": one pill per spoken language (Arabic, English, Detect), the one matching the hint
// selected. A tap calls `onChanged` with the pill's code, also for the selected one; while not
// enabled the pills are dimmed and do nothing.
class SpokenLanguagePicker : public QWidget {
    Q_OBJECT
public:
    SpokenLanguagePicker(const QString& hint, std::function<void(QString)> onChanged, bool enabled,
                         QWidget* parent = nullptr);
};

}  // namespace tamvo
