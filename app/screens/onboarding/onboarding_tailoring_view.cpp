#include "screens/onboarding/onboarding_tailoring_view.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/app_card.h"
#include "widgets/lightning_mark.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace tamvo {

using deskpaint::css;

namespace {
constexpr int kLookMs = 350;
constexpr double kPendingOpacity = 0.35;
// Each item's own mark while it is not done yet.
const char* const kItemGlyphs[4] = {"\u263A", "\u2691", "\u2699", "\u25A3"};
}  // namespace

const std::array<OnboardingTailoringView::Item, 4>& OnboardingTailoringView::items() {
    static const std::array<Item, 4> list{{
        {QStringLiteral("Preferred name"), QStringLiteral("Saved for future conversations")},
        {QStringLiteral("First use"), QStringLiteral("Remembered what you want help with first")},
        {QStringLiteral("Working style"), QStringLiteral("Saved how you want Tamvo to respond")},
        {QStringLiteral("Workspace"), QStringLiteral("Ready for your first task")},
    }};
    return list;
}

double OnboardingTailoringView::progressFor(int completedSteps) {
    return std::clamp((completedSteps + 1) / 5.0, 0.15, 1.0);
}

OnboardingTailoringView::OnboardingTailoringView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboardingTailoring"));
    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    auto* cardFrame = new QWidget;
    auto* card = new AppCard(cardFrame, QMargins(28, 28, 28, 28), this);
    card->setObjectName(QStringLiteral("onboardingTailoringCard"));
    card->setMaximumWidth(460);
    auto* centre = new QHBoxLayout;
    centre->addStretch();
    centre->addWidget(card, 1);
    centre->addStretch();
    outer->addLayout(centre);
    outer->addStretch();

    auto* column = new QVBoxLayout(cardFrame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* logo = new LightningMark(LightningMark::kFontPixelSize, cardFrame);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Saving your preferences"), cardFrame);
    title->setObjectName(QStringLiteral("onboardingTailoringTitle"));
    Canvas::displayFont(22).applyTo(*title);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Tamvo will use what you confirmed when helping you."), cardFrame);
    subtitle->setObjectName(QStringLiteral("onboardingTailoringSubtitle"));
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    Canvas::sansFont({.color = QColor(Canvas::muted)}).applyTo(*subtitle);
    column->addWidget(subtitle);

    _bar = new QProgressBar(cardFrame);
    _bar->setObjectName(QStringLiteral("onboardingTailoringProgress"));
    _bar->setRange(0, 100);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(6);
    _bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                       " QProgressBar::chunk { background: %2; border-radius: 3px; }")
                            .arg(css(Canvas::line), css(Canvas::accent)));
    column->addWidget(_bar);

    for (size_t i = 0; i < _rows.size(); ++i) {
        Row& row = _rows[i];
        row.frame = new QFrame(cardFrame);
        row.frame->setObjectName(QStringLiteral("onboardingTailoringItem%1").arg(i));
        auto* rowLayout = new QHBoxLayout(row.frame);
        rowLayout->setContentsMargins(10, 8, 10, 8);
        row.mark = new QLabel(row.frame);
        row.mark->setObjectName(QStringLiteral("onboardingTailoringMark"));
        row.mark->setFixedSize(26, 26);
        row.mark->setAlignment(Qt::AlignCenter);
        rowLayout->addWidget(row.mark);
        auto* texts = new QVBoxLayout;
        auto* itemTitle = new QLabel(items()[i].title, row.frame);
        Canvas::sansFont({.fontWeight = 600}).applyTo(*itemTitle);
        texts->addWidget(itemTitle);
        auto* itemSubtitle = new QLabel(items()[i].subtitle, row.frame);
        itemSubtitle->setWordWrap(true);
        Canvas::sansFont({.color = QColor(Canvas::muted), .fontSize = 12}).applyTo(*itemSubtitle);
        texts->addWidget(itemSubtitle);
        rowLayout->addLayout(texts, 1);
        row.opacity = new QGraphicsOpacityEffect(row.frame);
        row.opacity->setOpacity(1.0);
        row.frame->setGraphicsEffect(row.opacity);
        column->addWidget(row.frame);
    }
    setCompletedSteps(0, false);
}

double OnboardingTailoringView::progress() const { return _bar->value() / 100.0; }

void OnboardingTailoringView::setCompletedSteps(int steps, bool animate) {
    if (steps == _steps) return;
    _steps = steps;
    _bar->setValue(static_cast<int>(std::lround(progressFor(steps) * 100)));
    applyLooks(animate);
}

void OnboardingTailoringView::applyLooks(bool animate) {
    for (size_t i = 0; i < _rows.size(); ++i) {
        Row& row = _rows[i];
        const int index = static_cast<int>(i);
        const bool done = index < _steps;
        const bool current = index == _steps;
        if (done) {
            row.mark->setText(QStringLiteral("\u2713"));
            row.mark->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 13px;").arg(css(Canvas::accent)));
        } else {
            row.mark->setText(QString::fromUtf8(kItemGlyphs[i]));
            row.mark->setStyleSheet(QStringLiteral("color: %1;").arg(css(current ? Canvas::accent : Canvas::muted)));
        }
        row.frame->setStyleSheet(current ? QStringLiteral("#%1 { border: 1px solid %2; border-radius: 10px; }")
                                               .arg(row.frame->objectName(), css(Canvas::accent))
                                         : QString());
        const double target = done || current ? 1.0 : kPendingOpacity;
        if (!animate) {
            row.opacity->setOpacity(target);
            continue;
        }
        auto* fade = new QPropertyAnimation(row.opacity, "opacity", row.opacity);
        fade->setDuration(kLookMs);
        fade->setEasingCurve(Canvas::motionCurve());
        fade->setEndValue(target);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

}  // namespace tamvo
