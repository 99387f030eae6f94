#include "screens/rewrite/widgets/macro_list.h"

#include "theme/canvas.h"
#include "widgets/desk/line_clamp_label.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/empty_hint.h"
#include "widgets/desk/quiet_button.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

QString MacroList::rowDetail(const RewriteMacro& macro, const QString& shortcutLabel) {
    QStringList parts;
    if (!macro.instruction.isEmpty()) parts.append(macro.instruction);
    if (shortcutLabel != QLatin1String("None")) parts.append(shortcutLabel);
    return parts.join(QStringLiteral(" · "));
}

MacroList::MacroList(Inputs inputs, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("macroList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Macros"));
    title->setFont(Canvas::sansFont({.fontSize = 15, .fontWeight = 700}).font);
    heading->addWidget(title, 1);
    auto* create = new QuietButton(QStringLiteral("New macro"));
    create->setObjectName(QStringLiteral("macroListCreate"));
    create->setEnabled(!inputs.busy && inputs.onCreate);
    if (inputs.onCreate) connect(create, &QuietButton::clicked, this, [f = inputs.onCreate] { f(); }, Qt::QueuedConnection);
    heading->addWidget(create);
    column->addLayout(heading);
    auto* hint = new QLabel(inputs.hint);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    column->addWidget(hint);
    if (inputs.macros.empty()) column->addWidget(new EmptyHint(QStringLiteral("No macros yet.")));
    int number = 0;
    for (const RewriteMacro& macro : inputs.macros) {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("macroRow"));
        auto* row = new QHBoxLayout(body);
        auto* badge = new QLabel(QString::number(++number));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(36, 36);
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; font-weight: 700;")
                                 .arg(deskpaint::css(Canvas::line), deskpaint::css(Canvas::muted)));
        row->addWidget(badge);
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(macro.name.isEmpty() ? QStringLiteral("Untitled macro") : macro.name);
        name->setFont(Canvas::sansFont({.fontSize = 13.5, .fontWeight = 600}).font);
        texts->addWidget(name);
        const QString label = inputs.shortcutLabel ? inputs.shortcutLabel(macro) : QStringLiteral("None");
        // At most two lines, the second cut with an ellipsis when the text goes on.
        auto* detail = new LineClampLabel(rowDetail(macro, label), 2);
        detail->setObjectName(QStringLiteral("macroDetail"));
        QPalette muted = detail->palette();
        muted.setColor(QPalette::WindowText, QColor::fromRgba(Canvas::muted));
        detail->setPalette(muted);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto* card = new DeskCard(body, QMargins(12, 8, 12, 8));
        if (!inputs.busy && inputs.onOpen) {
            card->setTappable(true);
            connect(card, &DeskCard::tapped, this, [f = inputs.onOpen, macro] { f(macro); }, Qt::QueuedConnection);
        }
        column->addWidget(card);
    }
}

}  // namespace tamvo
