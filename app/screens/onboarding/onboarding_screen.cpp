#include "screens/onboarding/onboarding_screen.h"

#include "screens/onboarding/onboarding_look.h"
#include "screens/onboarding/onboarding_state.h"
#include "screens/onboarding/onboarding_tailoring_view.h"
#include "widgets/lightning_mark.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tamvo {

namespace look = onboarding_look;

namespace {

constexpr int kMaxConversationWidth = 680;
constexpr int kScrollMs = 400;
constexpr int kMarkSide = 18;

const QString kHint = QStringLiteral("Tap a quick option, type your thoughts, or speak freely.");
const QString kFootnote = QStringLiteral(
    "Tamvo saves what you confirm. If you mention a company or place, it may add public background. You can edit "
    "or delete it in Memory.");

QLabel* makeLabel(const QString& text, const QString& name, QWidget* parent, bool wrap = true) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent, bool flat) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(flat);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(look::css(look::line())));
    return line;
}

// The round mark of a suggestion card: filled with a check when chosen, empty otherwise.
QIcon markIcon(bool selected) {
    QPixmap pixmap(kMarkSide * 2, kMarkSide * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(1, 1, kMarkSide - 2, kMarkSide - 2);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look::accent());
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF{{5.0, 9.0}, {8.0, 12.0}, {13.0, 6.0}});
    } else {
        painter.setPen(QPen(look::line(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
    return QIcon(pixmap);
}

QString cardStyle(bool selected) {
    const QColor accent = look::accent();
    QColor wash = accent;
    wash.setAlphaF(0.08);
    return selected ? QStringLiteral("QPushButton { text-align: left; padding: 12px; border: 1px solid %1; border-radius: 12px;"
                                     " background: %2; }")
                          .arg(look::css(accent), look::css(wash))
                    : QStringLiteral("QPushButton { text-align: left; padding: 12px; border: 1px solid %1; border-radius: 12px;"
                                     " background: %2; }")
                          .arg(look::css(look::line()), look::css(look::card()));
}

QString elapsed(int seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

OnboardingScreen::OnboardingScreen(std::shared_ptr<const TamvoClient> client, nlohmann::json initial,
                                   std::function<void(nlohmann::json)> onComplete, QWidget* parent)
    : OnboardingScreen(std::move(client), std::move(initial), std::move(onComplete), Options{}, parent) {}

OnboardingScreen::OnboardingScreen(std::shared_ptr<const TamvoClient> client, nlohmann::json initial,
                                   std::function<void(nlohmann::json)> onComplete, Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("onboardingScreen"));
    if (!_options.afterFrame) {
        _options.afterFrame = [](std::function<void()> callback) { QTimer::singleShot(0, std::move(callback)); };
    }
    _state = new OnboardingState(std::move(client), initial, std::move(onComplete), _options.reducedMotion, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    layout->addWidget(_pages);
    auto* conversation = new QWidget(_pages);
    buildConversation(conversation);
    _pages->addWidget(conversation);
    _tailoring = new OnboardingTailoringView(_pages);
    _pages->addWidget(_tailoring);

    connect(_state, &OnboardingState::changed, this, &OnboardingScreen::refresh);
    connect(_state, &OnboardingState::scrollRequested, this, [this] {
        const QPointer<OnboardingScreen> self(this);
        _options.afterFrame([self] {
            if (self) self->scrollToEnd();
        });
    });
    refresh();
}

OnboardingScreen::~OnboardingScreen() { _state->dispose(); }

void OnboardingScreen::buildConversation(QWidget* page) {
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    // Top bar: brand, progress pill, skip.
    auto* bar = new QWidget(page);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 12, 20, 12);
    barLayout->addWidget(new LightningMark(LightningMark::kFontPixelSize, bar));
    barLayout->addWidget(makeLabel(QStringLiteral("Tamvo"), QStringLiteral("onboardingBrand"), bar, false));
    barLayout->addStretch();
    auto* pill = new QFrame(bar);
    pill->setObjectName(QStringLiteral("onboardingPill"));
    pill->setStyleSheet(QStringLiteral("#onboardingPill { border: 1px solid %1; border-radius: 12px; }").arg(look::css(look::line())));
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(10, 4, 10, 4);
    for (QWidget*& segment : _segments) {
        segment = new QWidget(pill);
        segment->setObjectName(QStringLiteral("onboardingPillSegment"));
        segment->setFixedSize(18, 4);
        segment->setAttribute(Qt::WA_StyledBackground);
        pillLayout->addWidget(segment);
    }
    _pillText = makeLabel({}, QStringLiteral("onboardingPillText"), pill, false);
    pillLayout->addWidget(_pillText);
    barLayout->addWidget(pill);
    barLayout->addStretch();
    _skip = makeButton(QStringLiteral("Skip for now"), QStringLiteral("onboardingSkip"), bar, true);
    connect(_skip, &QPushButton::clicked, _state, [this] { _state->submit(true); });
    barLayout->addWidget(_skip);
    pageLayout->addWidget(bar);
    pageLayout->addWidget(divider(page));

    // The conversation, limited in width and centred.
    _scroll = new QScrollArea(page);
    _scroll->setObjectName(QStringLiteral("onboardingConversation"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(_scroll);
    auto* holderLayout = new QHBoxLayout(holder);
    auto* column = new QWidget(holder);
    column->setMaximumWidth(kMaxConversationWidth);
    holderLayout->addStretch();
    holderLayout->addWidget(column, 1);
    holderLayout->addStretch();
    auto* content = new QVBoxLayout(column);
    content->setSpacing(14);
    content->setContentsMargins(8, 24, 8, 24);

    auto* history = new QWidget(column);
    _historyLayout = new QVBoxLayout(history);
    _historyLayout->setContentsMargins(0, 0, 0, 0);
    _historyLayout->setSpacing(10);
    content->addWidget(history);

    auto* headerRow = new QHBoxLayout;
    _badge = makeLabel({}, QStringLiteral("onboardingBadge"), column, false);
    _badge->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(look::css(look::accent())));
    _badge->setMinimumWidth(40);
    _badge->installEventFilter(this);
    headerRow->addWidget(_badge, 1);
    _chip = makeLabel(QStringLiteral("Getting to know you"), QStringLiteral("onboardingChip"), column, false);
    _chip->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 10px; padding: 2px 8px;").arg(look::css(look::line())));
    headerRow->addWidget(_chip);
    content->addLayout(headerRow);
    _question = makeLabel({}, QStringLiteral("onboardingQuestion"), column);
    QFont titleFont = _question->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    _question->setFont(titleFont);
    content->addWidget(_question);
    auto* hint = makeLabel(kHint, QStringLiteral("onboardingHint"), column);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(look::css(look::muted())));
    content->addWidget(hint);

    _suggestionBox = new QWidget(column);
    _suggestionLayout = new QVBoxLayout(_suggestionBox);
    _suggestionLayout->setContentsMargins(0, 0, 0, 0);
    _suggestionLayout->setSpacing(8);
    content->addWidget(_suggestionBox);

    _replyBox = new QWidget(column);
    auto* replyLayout = new QVBoxLayout(_replyBox);
    replyLayout->setContentsMargins(0, 0, 0, 0);
    replyLayout->addWidget(makeLabel(QStringLiteral("Your reply"), QStringLiteral("onboardingReplyLabel"), _replyBox, false));
    _replyField = new QPlainTextEdit(_replyBox);
    _replyField->setObjectName(QStringLiteral("onboardingReplyField"));
    _replyField->setPlaceholderText(QStringLiteral("Tell me in your own words\u2026"));
    const int lineHeight = _replyField->fontMetrics().lineSpacing();
    _replyField->setMinimumHeight(lineHeight * 3 + 12);
    _replyField->setMaximumHeight(lineHeight * 6 + 12);
    connect(_replyField, &QPlainTextEdit::textChanged, _state, [this] { _state->setReplyText(_replyField->toPlainText()); });
    replyLayout->addWidget(_replyField);
    content->addWidget(_replyBox);

    _recordingPanel = new QFrame(column);
    _recordingPanel->setObjectName(QStringLiteral("onboardingRecordingPanel"));
    auto* panelLayout = new QVBoxLayout(_recordingPanel);
    auto* micBadge = makeLabel(QStringLiteral("\U0001F3A4"), QStringLiteral("onboardingMicBadge"), _recordingPanel, false);
    micBadge->setAlignment(Qt::AlignHCenter);
    panelLayout->addWidget(micBadge);
    auto* listening = makeLabel(QStringLiteral("I\u2019m listening. Take your time."), QStringLiteral("onboardingListening"),
                                _recordingPanel);
    listening->setAlignment(Qt::AlignHCenter);
    panelLayout->addWidget(listening);
    _recordTime = makeLabel({}, QStringLiteral("onboardingRecordTime"), _recordingPanel, false);
    _recordTime->setAlignment(Qt::AlignHCenter);
    panelLayout->addWidget(_recordTime);
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addStretch();
    _recordCancel = makeButton(QStringLiteral("Cancel"), QStringLiteral("onboardingRecordCancel"), _recordingPanel, true);
    connect(_recordCancel, &QPushButton::clicked, _state, [this] { _state->cancelRecording(); });
    panelButtons->addWidget(_recordCancel);
    _doneSpeaking = makeButton(QStringLiteral("Done speaking"), QStringLiteral("onboardingDoneSpeaking"), _recordingPanel, false);
    connect(_doneSpeaking, &QPushButton::clicked, _state, [this] { _state->speak(); });
    panelButtons->addWidget(_doneSpeaking);
    panelButtons->addStretch();
    panelLayout->addLayout(panelButtons);
    content->addWidget(_recordingPanel);

    _recordedBanner = new QFrame(column);
    _recordedBanner->setObjectName(QStringLiteral("onboardingRecordedBanner"));
    auto* bannerLayout = new QHBoxLayout(_recordedBanner);
    bannerLayout->addWidget(makeLabel(QStringLiteral("\U0001F50A"), QStringLiteral("onboardingAudioIcon"), _recordedBanner, false));
    _recordedText = makeLabel({}, QStringLiteral("onboardingRecordedText"), _recordedBanner);
    bannerLayout->addWidget(_recordedText, 1);
    auto* tryAgain = makeButton(QStringLiteral("Try again"), QStringLiteral("onboardingTryAgain"), _recordedBanner, false);
    connect(tryAgain, &QPushButton::clicked, _state, [this] { _state->submit(); });
    bannerLayout->addWidget(tryAgain);
    auto* recordAgain = makeButton(QStringLiteral("Record again"), QStringLiteral("onboardingRecordAgain"), _recordedBanner, true);
    connect(recordAgain, &QPushButton::clicked, _state, [this] { _state->recordAgain(); });
    bannerLayout->addWidget(recordAgain);
    content->addWidget(_recordedBanner);

    _error = makeLabel({}, QStringLiteral("onboardingError"), column);
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(look::css(look::danger())));
    content->addWidget(_error);
    _saving = makeLabel(QStringLiteral("Saving your reply\u2026"), QStringLiteral("onboardingSaving"), column, false);
    _saving->setAccessibleName(_saving->text());
    content->addWidget(_saving);

    auto* actions = new QHBoxLayout;
    _typeToggle = makeButton({}, QStringLiteral("onboardingTypeToggle"), column, true);
    connect(_typeToggle, &QPushButton::clicked, _state, [this] { _state->toggleTyping(); });
    actions->addWidget(_typeToggle);
    actions->addStretch();
    _speak = makeButton(QStringLiteral("\U0001F3A4 Speak"), QStringLiteral("onboardingSpeak"), column, false);
    connect(_speak, &QPushButton::clicked, _state, [this] { _state->speak(); });
    actions->addWidget(_speak);
    _continue = makeButton({}, QStringLiteral("onboardingContinue"), column, false);
    _continue->setDefault(true);
    connect(_continue, &QPushButton::clicked, _state, [this] { _state->submit(); });
    actions->addWidget(_continue);
    content->addLayout(actions);

    auto* footnote = makeLabel(kFootnote, QStringLiteral("onboardingFootnote"), column);
    footnote->setStyleSheet(QStringLiteral("color: %1;").arg(look::css(look::muted())));
    content->addWidget(footnote);
    content->addStretch();

    _scroll->setWidget(holder);
    pageLayout->addWidget(_scroll, 1);
}

void OnboardingScreen::refresh() {
    const OnboardingState& s = *_state;
    if (s.completing()) {
        _tailoring->setCompletedSteps(s.completedSteps(), !s.reducedMotion());
        _pages->setCurrentWidget(_tailoring);
        return;
    }
    _pages->setCurrentIndex(0);

    const int64_t milestone = s.milestone();
    for (int i = 0; i < 4; ++i) {
        const QColor colour = i < milestone ? look::accent() : look::line();
        _segments[i]->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(look::css(colour)));
    }
    _pillText->setText(QStringLiteral("Milestone %1 of 4").arg(milestone));
    _skip->setEnabled(!s.busy());

    rebuildHistory();
    _badgeText = QStringLiteral("MILESTONE %1 OF 4 \u00b7 %2").arg(milestone).arg(OnboardingRecord::milestoneLabel(milestone).toUpper());
    elideBadge();
    _chip->setVisible(milestone == 1 && s.history().empty());
    _question->setText(s.assistantMessage());

    _suggestionBox->setVisible(!s.typing());
    _replyBox->setVisible(s.typing());
    rebuildSuggestions();
    if (_replyField->toPlainText() != s.replyText()) {
        const QSignalBlocker block(_replyField);
        _replyField->setPlainText(s.replyText());
        _replyField->moveCursor(QTextCursor::End);
    }
    _replyField->setEnabled(!s.submitting());

    _recordingPanel->setVisible(s.recording());
    _recordTime->setText(elapsed(s.recordSeconds()));
    _recordCancel->setEnabled(!s.submitting());
    _doneSpeaking->setEnabled(!s.submitting());
    _recordedBanner->setVisible(s.recordedAudio().has_value());
    _recordedText->setText(QStringLiteral("Voice message recorded \u00b7 %1s").arg(s.recordedSeconds()));

    _error->setVisible(s.error().has_value());
    _error->setText(s.error().value_or(QString()));
    const bool wasSaving = _saving->isVisibleTo(this);
    _saving->setVisible(s.submitting());
    if (s.submitting() && !wasSaving) {
        QAccessibleEvent announce(_saving, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }

    _typeToggle->setText(s.typing() ? QStringLiteral("Hide text reply") : QStringLiteral("Prefer to type?"));
    _typeToggle->setEnabled(!s.submitting());
    _speak->setEnabled(!s.submitting());
    _continue->setText(s.continueLabel() + QStringLiteral(" \u2192"));
    _continue->setEnabled(s.canContinue());
}

void OnboardingScreen::rebuildHistory() {
    const auto& history = _state->history();
    if (history.size() < _historyShown) {
        while (QLayoutItem* item = _historyLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        _historyShown = 0;
    }
    for (; _historyShown < history.size(); ++_historyShown) {
        const OnboardingTurn& turn = history[_historyShown];
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("onboardingHistoryCard"));
        card->setStyleSheet(QStringLiteral("#onboardingHistoryCard { border: 1px solid %1; border-radius: 12px; background: %2; }")
                                .arg(look::css(look::line()), look::css(look::card())));
        auto* cardLayout = new QVBoxLayout(card);
        auto* askRow = new QHBoxLayout;
        askRow->addWidget(makeLabel(QStringLiteral("T"), QStringLiteral("onboardingAvatar"), card, false), 0, Qt::AlignTop);
        askRow->addWidget(makeLabel(turn.question, QStringLiteral("onboardingHistoryQuestion"), card), 1);
        cardLayout->addLayout(askRow);
        cardLayout->addWidget(divider(card));
        auto* answerRow = new QHBoxLayout;
        answerRow->addWidget(makeLabel(QStringLiteral("\u25CF"), QStringLiteral("onboardingUserMark"), card, false), 0, Qt::AlignTop);
        answerRow->addWidget(makeLabel(turn.answer, QStringLiteral("onboardingHistoryAnswer"), card), 1);
        cardLayout->addLayout(answerRow);
        _historyLayout->addWidget(card);
        card->show();
    }
}

void OnboardingScreen::rebuildSuggestions() {
    const QStringList options = _state->currentSuggestions();
    if (options != _suggestionsShown) {
        while (QLayoutItem* item = _suggestionLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& option : options) {
            auto* card = new QPushButton(option, _suggestionBox);
            card->setObjectName(QStringLiteral("onboardingSuggestion"));
            card->setCheckable(true);
            card->setCursor(Qt::PointingHandCursor);
            connect(card, &QPushButton::clicked, _state, [this, option] { _state->toggleSuggestion(option); });
            _suggestionLayout->addWidget(card);
            // Shown now rather than on the layout's queued show, so the card counts at once.
            card->show();
        }
        _suggestionsShown = options;
    }
    for (int i = 0; i < _suggestionLayout->count(); ++i) {
        auto* card = qobject_cast<QPushButton*>(_suggestionLayout->itemAt(i)->widget());
        if (!card) continue;
        const bool selected = _state->isSelected(card->text());
        card->setChecked(selected);
        card->setIcon(markIcon(selected));
        card->setStyleSheet(cardStyle(selected));
        // Cards stay clickable-looking; the state ignores taps while busy.
        card->setProperty("busy", _state->busy());
    }
}

void OnboardingScreen::elideBadge() {
    const int width = std::max(_badge->width(), 40);
    _badge->setText(_badge->fontMetrics().elidedText(_badgeText, Qt::ElideRight, width));
    _badge->setToolTip(_badgeText);
    _badge->setAccessibleName(_badgeText);
}

bool OnboardingScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _badge && event->type() == QEvent::Resize) elideBadge();
    return QWidget::eventFilter(watched, event);
}

void OnboardingScreen::scrollToEnd() {
    if (_state->disposed() || !_scroll->widget()) return;
    QScrollBar* bar = _scroll->verticalScrollBar();
    if (_state->reducedMotion()) {
        bar->setValue(bar->maximum());
        return;
    }
    auto* move = new QPropertyAnimation(bar, "value", bar);
    move->setDuration(kScrollMs);
    move->setEasingCurve(look::motionCurve());
    move->setEndValue(bar->maximum());
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tamvo
