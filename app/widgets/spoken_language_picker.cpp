#include "widgets/spoken_language_picker.h"

#include "theme/canvas.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

SpokenLanguagePicker::SpokenLanguagePicker(const QString& hint, std::function<void(QString)> onChanged, bool enabled,
                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("spokenLanguagePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("I speak"), this);
    title->setFont(Canvas::sansFont({.fontSize = 13.5, .fontWeight = 700}).font);
    auto* line = new QLabel(QStringLiteral("Language in the microphone. Arabic if that is how you talk to Tamvo. Does not "
                                           "change how Dictate writes the words out."),
                            this);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    column->addWidget(title);
    column->addWidget(line);
    auto* pills = new QHBoxLayout;
    auto* group = new ChoiceGroup(this);
    const QString current = hint.trimmed().toLower();
    for (const auto& [code, label] : {std::pair{QStringLiteral("ar"), QStringLiteral("Arabic")},
                                      std::pair{QStringLiteral("en"), QStringLiteral("English")},
                                      std::pair{QString(), QStringLiteral("Detect")}}) {
        auto* pill = new DeskChoice(label, current == code, this);
        group->add(pill);
        pill->setEnabled(enabled);
        if (enabled && onChanged)
            connect(pill, &DeskChoice::clicked, this, [onChanged, code = code] { onChanged(code); }, Qt::QueuedConnection);
        pills->addWidget(pill);
    }
    pills->addStretch(1);
    column->addLayout(pills);
}

}  // namespace tamvo
