#include "screens/boards/task_progress.h"

#include "screens/boards/board_kit.h"
#include "screens/boards/sparkle_burst.h"
#include "screens/boards/task_progress_celebration.h"
#include "screens/boards/task_progress_phase.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QtMath>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace tamvo {

namespace {

constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kDeepAmber = 0xFFD97706;
constexpr int kBarHeight = 8;
constexpr int kBarBottom = 14;
constexpr int kBadgeSize = 24;

struct BadgeLook {
    QColor fill;
    QColor glyphColour;
    QString glyph;
};

BadgeLook badgeLook(TaskProgressPhase phase) {
    switch (phase) {
    case TaskProgressPhase::allDone: return {boardkit::colour(kAmber, 0.15), boardkit::colour(kDeepAmber), QStringLiteral("★")};
    case TaskProgressPhase::overHalf:
        return {boardkit::colour(Canvas::accent, 0.15), boardkit::colour(Canvas::accent), QStringLiteral("⚡")};
    case TaskProgressPhase::started: return {boardkit::colour(Canvas::ink, 0.10), boardkit::colour(Canvas::ink), QStringLiteral("↗")};
    case TaskProgressPhase::idle: break;
    }
    return {boardkit::colour(Canvas::line), boardkit::colour(Canvas::muted), QStringLiteral("◎")};
}

// The 24 px badge slot; the card paints it.
class BadgeSlot : public QWidget {
public:
    explicit BadgeSlot(TaskProgress* card) : _card(card) {
        setObjectName(QStringLiteral("progressBadge"));
        setFixedSize(kBadgeSize + 8, kBadgeSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        _card->paintBadge(p, QRectF(0, 0, kBadgeSize, kBadgeSize));
    }

private:
    TaskProgress* _card;
};

}  // namespace

TaskProgress::TaskProgress(TaskProgressFigures figures, QWidget* parent)
    : QWidget(parent),
      _figures(figures),
      _celebration(new TaskProgressCelebration(figures.percent, this)),
      _sparkleCtrl(new QVariantAnimation(this)),
      _shineCtrl(new QVariantAnimation(this)),
      _bar(new QVariantAnimation(this)),
      _badgeSwap(new QVariantAnimation(this)),
      _titleFade(new QVariantAnimation(this)),
      _percentPop(new QVariantAnimation(this)),
      _phase(taskProgressPhase(figures.percent, figures.total)),
      _oldPhase(_phase) {
    setObjectName(QStringLiteral("taskProgress"));
    _badgeSwap->setObjectName(QStringLiteral("progressBadgeSwap"));
    _titleFade->setObjectName(QStringLiteral("progressTitleFade"));
    _percentPop->setObjectName(QStringLiteral("progressPercentPop"));
    const struct {
        QVariantAnimation* animation;
        int ms;
        QEasingCurve curve;
    } motions[] = {{_badgeSwap, 280, QEasingCurve::Linear}, {_titleFade, 220, QEasingCurve::Linear}, {_percentPop, 300, QEasingCurve::OutCubic}};
    for (const auto& m : motions) {
        m.animation->setDuration(m.ms);
        m.animation->setEasingCurve(m.curve);
        m.animation->setStartValue(0.0);
        m.animation->setEndValue(1.0);
        // Settled until something changes.
        m.animation->setCurrentTime(m.ms);
    }
    connect(_badgeSwap, &QVariantAnimation::valueChanged, this, [this] {
        if (_badge) _badge->update();
    });
    connect(_titleFade, &QVariantAnimation::valueChanged, this, &TaskProgress::stepTitle);
    connect(_percentPop, &QVariantAnimation::valueChanged, this, [this] {
        QFont f = _percent->font();
        f.setPixelSize(qMax(1, qRound(_percentBaseSize * percentScale())));
        _percent->setFont(f);
    });
    for (QVariantAnimation* a : {_sparkleCtrl, _shineCtrl}) {
        a->setDuration(1500);
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        connect(a, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    _shineCtrl->setLoopCount(-1);
    _bar->setDuration(520);
    _bar->setEasingCurve(QEasingCurve::OutCubic);
    connect(_bar, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    connect(_celebration, &TaskProgressCelebration::burstStarted, this, [this] {
        _sparkleCtrl->stop();
        _sparkleCtrl->start();
        _shineCtrl->start();
    });
    connect(_celebration, &TaskProgressCelebration::shineStopped, _shineCtrl, &QVariantAnimation::stop);
    connect(_celebration, &TaskProgressCelebration::celebrationEnded, this, qOverload<>(&QWidget::update));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, kBarBottom + kBarHeight + 8);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    _title = boardkit::label(QString(), QStringLiteral("progressTitle"), Canvas::sansFont({.fontSize = 14, .fontWeight = 600}));
    _counts = boardkit::label(QString(), QStringLiteral("progressCounts"), boardkit::muted(13));
    _inProgress = boardkit::label(QString(), QStringLiteral("progressInProgress"),
                                  Canvas::sansFont({.color = boardkit::colour(Canvas::accent), .fontSize = 13}));
    _percent = boardkit::label(QString(), QStringLiteral("progressPercent"), Canvas::sansFont({.fontSize = 14, .fontWeight = 700}));
    _percentBaseSize = _percent->font().pixelSize() > 0 ? _percent->font().pixelSize() : 14;
    // Room for the pop, so the line does not jump while the percentage grows.
    _percent->setMinimumHeight(qCeil(QFontMetricsF(_percent->font()).height() * 1.15));
    _badge = new BadgeSlot(this);
    line->addWidget(_badge);
    line->addWidget(_title);
    line->addWidget(_counts);
    line->addWidget(_inProgress);
    line->addStretch(1);
    line->addWidget(_percent);
    column->addLayout(line);
    // The bar grows from 0 the first time.
    _bar->setStartValue(0.0);
    _bar->setEndValue(std::clamp(figures.percent / 100.0, 0.0, 1.0));
    _bar->start();
    refresh();
}

TaskProgress::~TaskProgress() {
    _celebration->detach();
}

QString TaskProgress::titleText() const {
    return taskProgressTitle(taskProgressPhase(_figures.percent, _figures.total));
}

QString TaskProgress::countsText() const {
    return taskProgressCounts(_figures.done, _figures.total) + taskProgressInProgress(_figures.inProgress);
}

QString TaskProgress::percentText() const {
    return QString::number(_figures.percent) + u'%';
}

qreal TaskProgress::percentScale() const {
    // 1.15 times its size at the change, settling to its own size.
    return 1.15 - 0.15 * _percentPop->currentValue().toReal();
}

qreal TaskProgress::titleOpacity() const {
    if (_titleFade->state() != QAbstractAnimation::Running) return 1;
    const qreal t = _titleFade->currentValue().toReal();
    return t < 0.5 ? 1 - 2 * t : 2 * t - 1;
}

void TaskProgress::stepTitle() {
    // The old title fades out over the first half, the new one in over the second.
    const bool running = _titleFade->state() == QAbstractAnimation::Running;
    const qreal t = _titleFade->currentValue().toReal();
    const QString shown = running && t < 0.5 ? _oldTitle : titleText();
    if (_title->text() != shown) _title->setText(shown);
    QPalette pal = _title->palette();
    QColor ink = boardkit::colour(Canvas::ink);
    ink.setAlphaF(float(titleOpacity()));
    pal.setColor(QPalette::WindowText, ink);
    _title->setPalette(pal);
}

void TaskProgress::paintBadge(QPainter& p, const QRectF& box) const {
    const qreal t = _badgeSwap->currentValue().toReal();
    const bool swapping = _badgeSwap->state() == QAbstractAnimation::Running && _oldPhase != _phase;
    const auto draw = [&](TaskProgressPhase phase, qreal scale) {
        if (scale <= 0.01) return;
        const BadgeLook look = badgeLook(phase);
        p.save();
        p.translate(box.center());
        p.scale(scale, scale);
        p.translate(-box.center());
        QColor border = look.glyphColour;
        border.setAlphaF(0.3f);
        p.setPen(QPen(border, 1));
        p.setBrush(look.fill);
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(look.glyphColour);
        QFont f = p.font();
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.drawText(box, Qt::AlignCenter, look.glyph);
        p.restore();
    };
    if (swapping) {
        draw(_oldPhase, 1 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
        draw(_phase, QEasingCurve(QEasingCurve::OutBack).valueForProgress(t));
    } else {
        draw(_phase, 1);
    }
}

void TaskProgress::setFigures(TaskProgressFigures figures) {
    const bool percentChanged = figures.percent != _figures.percent;
    const QString oldTitle = titleText();
    const TaskProgressPhase oldPhase = _phase;
    _figures = figures;
    _phase = taskProgressPhase(figures.percent, figures.total);
    if (_phase != oldPhase) {
        _oldPhase = oldPhase;
        _badgeSwap->stop();
        _badgeSwap->start();
    }
    if (titleText() != oldTitle) {
        _oldTitle = oldTitle;
        _titleFade->stop();
        _titleFade->start();
    }
    if (percentChanged) {
        _percentPop->stop();
        _percentPop->start();
    }
    if (percentChanged) {
        _bar->stop();
        _bar->setStartValue(_bar->currentValue().isValid() ? _bar->currentValue() : QVariant(0.0));
        _bar->setEndValue(std::clamp(figures.percent / 100.0, 0.0, 1.0));
        _bar->start();
    }
    _celebration->update(figures.total, figures.percent);
    refresh();
}

void TaskProgress::refresh() {
    setVisible(_figures.total > 0);
    stepTitle();
    _counts->setText(taskProgressCounts(_figures.done, _figures.total));
    _inProgress->setText(taskProgressInProgress(_figures.inProgress));
    _inProgress->setVisible(_figures.inProgress > 0);
    _percent->setText(percentText());
    update();
}

void TaskProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(boardkit::colour(Canvas::hairline), 1));
    p.setBrush(boardkit::colour(Canvas::card));
    p.drawRoundedRect(card, 14, 14);

    const bool allDone = taskProgressPhase(_figures.percent, _figures.total) == TaskProgressPhase::allDone;
    const QRectF track(16, height() - kBarBottom - kBarHeight, width() - 32, kBarHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(boardkit::colour(Canvas::line, 0.8));
    p.drawRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
    const qreal share = std::clamp(_bar->currentValue().toReal(), 0.0, 1.0);
    if (share > 0) {
        const QRectF fill(track.left(), track.top(), track.width() * share, track.height());
        if (allDone) {
            QLinearGradient g(fill.topLeft(), fill.topRight());
            g.setColorAt(0, boardkit::colour(Canvas::accent));
            g.setColorAt(0.5, boardkit::colour(kAmber));
            g.setColorAt(1, boardkit::colour(Canvas::accent));
            p.setBrush(g);
        } else {
            p.setBrush(boardkit::colour(Canvas::accent));
        }
        p.drawRoundedRect(fill, kBarHeight / 2.0, kBarHeight / 2.0);
        if (allDone && _shineCtrl->state() == QAbstractAnimation::Running) {
            // Alignment -1.2 sits just left of the bar, 2.0 past its right end.
            const qreal alignment = 3.2 * _shineCtrl->currentValue().toReal() - 1.2;
            const qreal x = track.left() + (alignment + 1) / 2 * (track.width() - 40);
            QLinearGradient shine(QPointF(x, 0), QPointF(x + 40, 0));
            shine.setColorAt(0, QColor(255, 255, 255, 0));
            shine.setColorAt(0.5, QColor(255, 255, 255, 102));
            shine.setColorAt(1, QColor(255, 255, 255, 0));
            p.save();
            p.setClipRect(fill);
            p.fillRect(QRectF(x, track.top(), 40, track.height()), shine);
            p.restore();
        }
    }
    if (_celebration->celebrating()) {
        for (const SparkleDot& dot : sparkleBurstDots(width(), height(), _sparkleCtrl->currentValue().toReal())) {
            p.setBrush(boardkit::colour(dot.ring == 0 ? kAmber : Canvas::accent, dot.opacity));
            p.drawEllipse(dot.centre, dot.radius, dot.radius);
        }
    }
}

}  // namespace tamvo
