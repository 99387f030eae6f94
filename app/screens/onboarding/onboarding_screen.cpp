#include "screens/onboarding/onboarding_screen.h"

#include "os/compositing.h"

#include "platform/unawaited.h"
#include "screens/onboarding/onboarding_option_card.h"
#include "screens/onboarding/onboarding_state.h"
#include "screens/onboarding/onboarding_tailoring_view.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/desk_chip.h"
#include "widgets/desk/desk_field.h"
#include "widgets/desk/elided_label.h"
#include "widgets/desk/primary_button.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/lightning_mark.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tamvo {

using deskpaint::css;

namespace {

constexpr int kMaxConversationWidth = 680;
constexpr int kScrollMs = 400;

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

template <typename Button>
Button* named(Button* button, const QString& name) {
    button->setObjectName(name);
    return button;
}

// A text button: no fill, muted label.
PillButton* textButton(const QString& text, const QString& name, QWidget* parent) {
    return named(new QuietButton(text, QIcon(), true, parent), name);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(css(Canvas::line)));
    return line;
}

// The microphone of "Speak": a capsule on a stand.
QIcon microphoneIcon() {
    QPixmap pixmap(28, 28);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Canvas::ink), 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(4.5, 1.5, 5, 7.5), 2.5, 2.5);
    painter.drawArc(QRectF(2.5, 4, 9, 7.5), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(7, 11.5), QPointF(7, 13));
    return QIcon(pixmap);
}

QString elapsed(int seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

OnboardingScreen::OnboardingScreen(std::shared_ptr<const TamvoClient> client, nlohmann::ordered_json initial,
                                   std::function<void(nlohmann::ordered_json)> onComplete, QWidget* parent)
    : OnboardingScreen(std::move(client), std::move(initial), std::move(onComplete), Options{}, parent) {}

OnboardingScreen::OnboardingScreen(std::shared_ptr<const TamvoClient> client, nlohmann::ordered_json initial,
                                   std::function<void(nlohmann::ordered_json)> onComplete, Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("onboardingScreen"));
    if (!_options.afterFrame) _options.afterFrame = onNextLoopTurn;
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

void OnboardingScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyBackdrop();
}

void OnboardingScreen::applyBackdrop() {
    // Asked at every show: a compositing manager may have started or stopped since.
    const bool opaque = !os::compositing().seeThroughWindowsComposited();
    if (opaque) {
        QPalette paper = palette();
        paper.setColor(QPalette::Window, QColor::fromRgba(Canvas::paper));
        setPalette(paper);
    }
    setAutoFillBackground(opaque);
}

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
    pill->setStyleSheet(QStringLiteral("#onboardingPill { border: 1px solid %1; border-radius: 12px; }").arg(css(Canvas::line)));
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
    _skip = textButton(QStringLiteral("Skip for now"), QStringLiteral("onboardingSkip"), bar);
    connect(_skip, &QAbstractButton::clicked, _state, [this] { _state->submit(true); });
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
    _badge = named(new ElidedLabel({}, column), QStringLiteral("onboardingBadge"));
    Canvas::sansFont({.color = QColor(Canvas::accent), .fontSize = 11, .fontWeight = 700, .letterSpacing = 0.6}).applyTo(*_badge);
    headerRow->addWidget(_badge, 1);
    _chip = named(new DeskChip(QStringLiteral("Getting to know you"), false, column), QStringLiteral("onboardingChip"));
    headerRow->addWidget(_chip);
    content->addLayout(headerRow);
    _question = makeLabel({}, QStringLiteral("onboardingQuestion"), column);
    Canvas::displayFont(28).applyTo(*_question);
    content->addWidget(_question);
    auto* hint = makeLabel(kHint, QStringLiteral("onboardingHint"), column);
    Canvas::sansFont({.color = QColor(Canvas::muted)}).applyTo(*hint);
    content->addWidget(hint);

    _suggestionBox = new QWidget(column);
    _suggestionLayout = new QVBoxLayout(_suggestionBox);
    _suggestionLayout->setContentsMargins(0, 0, 0, 0);
    _suggestionLayout->setSpacing(8);
    content->addWidget(_suggestionBox);

    _replyBox = new QWidget(column);
    auto* replyLayout = new QVBoxLayout(_replyBox);
    replyLayout->setContentsMargins(0, 0, 0, 0);
    _replyField = named(new DeskField(QStringLiteral("Tell me in your own words\u2026"), QStringLiteral("Your reply"), 6, _replyBox),
                        QStringLiteral("onboardingReplyField"));
    // Three lines at rest, up to six as the layout gives room.
    QPlainTextEdit* editor = _replyField->textEdit();
    const int lineHeight = editor->fontMetrics().lineSpacing();
    editor->setMinimumHeight(lineHeight * 3 + 20);
    editor->setMaximumHeight(lineHeight * 6 + 20);
    connect(_replyField, &DeskField::textChanged, _state, [this](const QString& text) { _state->setReplyText(text); });
    replyLayout->addWidget(_replyField);
    content->addWidget(_replyBox);

    auto* panelBody = new QWidget;
    _recordingPanel = named(new DeskCard(panelBody, QMargins(18, 16, 18, 16), false, column), QStringLiteral("onboardingRecordingPanel"));
    auto* panelLayout = new QVBoxLayout(panelBody);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* micBadge = makeLabel(QStringLiteral("\U0001F3A4"), QStringLiteral("onboardingMicBadge"), panelBody, false);
    micBadge->setAlignment(Qt::AlignHCenter);
    panelLayout->addWidget(micBadge);
    auto* listening = makeLabel(QStringLiteral("I\u2019m listening. Take your time."), QStringLiteral("onboardingListening"),
                                panelBody);
    listening->setAlignment(Qt::AlignHCenter);
    panelLayout->addWidget(listening);
    _recordTime = makeLabel({}, QStringLiteral("onboardingRecordTime"), panelBody, false);
    Canvas::displayFont(24).applyTo(*_recordTime);
    _recordTime->setAlignment(Qt::AlignHCenter);
    panelLayout->addWidget(_recordTime);
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addStretch();
    _recordCancel = textButton(QStringLiteral("Cancel"), QStringLiteral("onboardingRecordCancel"), panelBody);
    connect(_recordCancel, &QAbstractButton::clicked, _state, [this] { _state->cancelRecording(); });
    panelButtons->addWidget(_recordCancel);
    _doneSpeaking = named(new PrimaryButton(QStringLiteral("Done speaking"), panelBody), QStringLiteral("onboardingDoneSpeaking"));
    connect(_doneSpeaking, &QAbstractButton::clicked, _state, [this] { _state->speak(); });
    panelButtons->addWidget(_doneSpeaking);
    panelButtons->addStretch();
    panelLayout->addLayout(panelButtons);
    content->addWidget(_recordingPanel);

    auto* bannerBody = new QWidget;
    _recordedBanner = named(new DeskCard(bannerBody, QMargins(14, 10, 14, 10), false, column), QStringLiteral("onboardingRecordedBanner"));
    auto* bannerLayout = new QHBoxLayout(bannerBody);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->addWidget(makeLabel(QStringLiteral("\U0001F50A"), QStringLiteral("onboardingAudioIcon"), bannerBody, false));
    _recordedText = makeLabel({}, QStringLiteral("onboardingRecordedText"), bannerBody);
    bannerLayout->addWidget(_recordedText, 1);
    auto* tryAgain = named(new PrimaryButton(QStringLiteral("Try again"), bannerBody), QStringLiteral("onboardingTryAgain"));
    connect(tryAgain, &QAbstractButton::clicked, _state, [this] { _state->submit(); });
    bannerLayout->addWidget(tryAgain);
    auto* recordAgain = textButton(QStringLiteral("Record again"), QStringLiteral("onboardingRecordAgain"), bannerBody);
    connect(recordAgain, &QAbstractButton::clicked, _state, [this] { _state->recordAgain(); });
    bannerLayout->addWidget(recordAgain);
    content->addWidget(_recordedBanner);

    _error = makeLabel({}, QStringLiteral("onboardingError"), column);
    Canvas::sansFont({.color = QColor(Canvas::danger)}).applyTo(*_error);
    content->addWidget(_error);
    _saving = makeLabel(QStringLiteral("Saving your reply\u2026"), QStringLiteral("onboardingSaving"), column, false);
    _saving->setAccessibleName(_saving->text());
    content->addWidget(_saving);

    auto* actions = new QHBoxLayout;
    _typeToggle = textButton(QStringLiteral("Prefer to type?"), QStringLiteral("onboardingTypeToggle"), column);
    connect(_typeToggle, &QAbstractButton::clicked, _state, [this] { _state->toggleTyping(); });
    actions->addWidget(_typeToggle);
    actions->addStretch();
    _speak = named(new QuietButton(QStringLiteral("Speak"), microphoneIcon(), false, column), QStringLiteral("onboardingSpeak"));
    connect(_speak, &QAbstractButton::clicked, _state, [this] { _state->speak(); });
    actions->addWidget(_speak);
    _continue = named(new PrimaryButton(QStringLiteral("Continue"), column), QStringLiteral("onboardingContinue"));
    connect(_continue, &QAbstractButton::clicked, _state, [this] { _state->submit(); });
    actions->addWidget(_continue);
    content->addLayout(actions);

    auto* footnote = makeLabel(kFootnote, QStringLiteral("onboardingFootnote"), column);
    Canvas::sansFont({.color = QColor(Canvas::muted), .fontSize = 12}).applyTo(*footnote);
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
        _segments[i]->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(css(i < milestone ? Canvas::accent : Canvas::line)));
    }
    _pillText->setText(QStringLiteral("Milestone %1 of 4").arg(milestone));
    _skip->setEnabled(!s.busy());

    rebuildHistory();
    const QString badge = QStringLiteral("MILESTONE %1 OF 4 \u00b7 %2").arg(milestone).arg(OnboardingRecord::milestoneLabel(milestone).toUpper());
    _badge->setFullText(badge);
    _badge->setAccessibleName(badge);
    _chip->setVisible(milestone == 1 && s.history().empty());
    _question->setText(s.assistantMessage());

    _suggestionBox->setVisible(!s.typing());
    _replyBox->setVisible(s.typing());
    rebuildSuggestions();
    if (_replyField->text() != s.replyText()) {
        const QSignalBlocker block(_replyField);
        _replyField->setText(s.replyText());
        _replyField->textEdit()->moveCursor(QTextCursor::End);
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

    _typeToggle->setLabel(s.typing() ? QStringLiteral("Hide text reply") : QStringLiteral("Prefer to type?"));
    _typeToggle->setEnabled(!s.submitting());
    _speak->setEnabled(!s.submitting());
    _continue->setLabel(s.continueLabel() + QStringLiteral(" \u2192"));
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
        auto* body = new QWidget;
        auto* cardLayout = new QVBoxLayout(body);
        cardLayout->setContentsMargins(0, 0, 0, 0);
        auto* askRow = new QHBoxLayout;
        auto* avatar = makeLabel(QStringLiteral("T"), QStringLiteral("onboardingAvatar"), body, false);
        avatar->setFixedSize(22, 22);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 11px; font-weight: 700;")
                                  .arg(css(Canvas::ink), css(Canvas::card)));
        askRow->addWidget(avatar, 0, Qt::AlignTop);
        askRow->addWidget(makeLabel(turn.question, QStringLiteral("onboardingHistoryQuestion"), body), 1);
        cardLayout->addLayout(askRow);
        cardLayout->addWidget(divider(body));
        auto* answerRow = new QHBoxLayout;
        auto* userMark = makeLabel(QStringLiteral("\u25CF"), QStringLiteral("onboardingUserMark"), body, false);
        userMark->setFixedWidth(22);
        userMark->setAlignment(Qt::AlignCenter);
        userMark->setStyleSheet(QStringLiteral("color: %1;").arg(css(Canvas::accent)));
        answerRow->addWidget(userMark, 0, Qt::AlignTop);
        answerRow->addWidget(makeLabel(turn.answer, QStringLiteral("onboardingHistoryAnswer"), body), 1);
        cardLayout->addLayout(answerRow);
        auto* card = named(new DeskCard(body, QMargins(16, 14, 16, 14)), QStringLiteral("onboardingHistoryCard"));
        _historyLayout->addWidget(card);
        card->show();
    }
}

void OnboardingScreen::rebuildSuggestions() {
    const QStringList options = _state->currentSuggestions();
    const bool animate = !_state->reducedMotion();
    if (options != _suggestionsShown) {
        while (QLayoutItem* item = _suggestionLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& option : options) {
            auto* card = new OnboardingOptionCard(option, _state->isSelected(option), _suggestionBox);
            connect(card, &QAbstractButton::clicked, _state, [this, option] { _state->toggleSuggestion(option); });
            _suggestionLayout->addWidget(card);
            // Shown now rather than on the layout's queued show, so the card counts at once.
            card->show();
        }
        _suggestionsShown = options;
    }
    for (int i = 0; i < _suggestionLayout->count(); ++i) {
        auto* card = qobject_cast<OnboardingOptionCard*>(_suggestionLayout->itemAt(i)->widget());
        if (card) card->setSelected(_state->isSelected(card->text()), animate);
    }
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
    move->setEasingCurve(Canvas::motionCurve());
    move->setEndValue(bar->maximum());
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tamvo
