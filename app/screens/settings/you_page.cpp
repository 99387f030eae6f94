#include "screens/settings/you_page.h"
#include "screens/desk_shell/account_avatar.h"

#include "native/session_controller.h"
#include "platform/link_opener.h"
#include "platform/product.h"
#include "platform/uncaught_errors.h"
#include "screens/desk_shell/feedback_forum.h"
#include "screens/settings/you_state.h"
#include "theme/canvas.h"
#include "widgets/desk/app_card.h"
#include "widgets/desk/choice_group.h"
#include "widgets/desk/confirm_question.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/quiet_button.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QLabel* label(const QString& text, qreal size, int weight, bool muted) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setFont(Canvas::sansFont({.fontSize = size, .fontWeight = weight}).font);
    if (muted) l->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    return l;
}

QVBoxLayout* card(QVBoxLayout* column, QWidget* owner) {
    auto* body = new QWidget;
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(16, 14, 16, 14);
    column->addWidget(new AppCard(body, owner));
    return inner;
}

// A label that runs `onTap` when clicked, if it has one.
class TapLine : public QLabel {
public:
    TapLine(const QString& text, std::function<void()> onTap) : QLabel(text), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("useThisComputer"));
        setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::accent)));
        setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (_onTap) _onTap();
    }

private:
    std::function<void()> _onTap;
};

// The language and time-zone blocks: side by side with equal widths from 640 px on, else stacked.
class LanguageZoneBlocks : public QWidget {
public:
    static constexpr int kSideBySideWidth = 640;

    LanguageZoneBlocks(QLayout* language, QLayout* zone) {
        setObjectName(QStringLiteral("languageZoneBlocks"));
        _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->addLayout(language, 1);
        _layout->addLayout(zone, 1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const auto direction = width() >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (_layout->direction() != direction) _layout->setDirection(direction);
    }

private:
    QBoxLayout* _layout;
};

}  // namespace

YouPage::YouPage(SessionController* session, SettingsStatusSetter status, QWidget* parent)
    : QWidget(parent), _session(session), _state(new YouState(session, std::move(status), {}, {}, this)) {
    setObjectName(QStringLiteral("youPage"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(8, 8, 8, 8);
    _column->addWidget(new SettingsPageHeader(
        QStringLiteral("You"), QStringLiteral("What you say into the mic. Tamvo transcribes and replies in this language."),
        nullptr, this));
    _standIn = std::make_unique<SettingsStandInSlot>(_column, QStringLiteral("you"), settingsRetry(_state));
    connect(_state, &YouState::changed, this, &YouPage::rebuild);
    rebuild();
    startSettingsAction(_state->load());
}

YouPage::~YouPage() { _state->dispose(); }

void YouPage::rebuild() {
    QVBoxLayout* column = renewSettingsContent(_content, this);
    _column->addWidget(_content, 1);
    // Without the account's settings the stand-in takes the place of the cards that show them;
    // the account and feedback cards stay.
    if (_standIn->update(_state->loadStatus())) addSettingsCards(column);
    addAccountCards(column);
}

void YouPage::addSettingsCards(QVBoxLayout* column) {
    const bool disabled = _state->disabled();
    const QPointer<YouState> state = _state;

    // Language and time zone.
    QVBoxLayout* languageCard = card(column, _content);
    auto* language = new QVBoxLayout;
    language->addWidget(new SettingsLabel(QStringLiteral("I speak")));
    auto* pills = new QHBoxLayout;
    auto* spoken = new ChoiceGroup(_content);
    for (const auto& [code, name] : YouState::spokenLanguages()) {
        auto* pill = new DeskChoice(name, _state->spoken() == code);
        spoken->add(pill);
        pill->setEnabled(!disabled);
        connect(pill, &DeskChoice::clicked, this, [state, code = code] {
            if (state) startSettingsAction(state->saveSpoken(code));
        }, Qt::QueuedConnection);
        pills->addWidget(pill);
    }
    pills->addStretch(1);
    language->addLayout(pills);
    if (_state->spoken().isEmpty()) language->addWidget(label(QStringLiteral("Guess. It can pick the wrong language."), 12, 400, true));

    auto* zone = new QVBoxLayout;
    zone->addWidget(new SettingsLabel(QStringLiteral("Time zone"), QStringLiteral("Used for reminders and what is coming up.")));
    auto* zones = new QComboBox;
    zones->setObjectName(QStringLiteral("timezoneList"));
    for (const QString& option : _state->zoneOptions()) zones->addItem(YouState::zoneLabel(option), option);
    zones->setCurrentIndex(static_cast<int>(_state->zoneOptions().indexOf(_state->timezone())));
    zones->setEnabled(!disabled);
    connect(zones, &QComboBox::activated, this, [state, zones](int index) {
        if (state) startSettingsAction(state->saveTimezone(zones->itemData(index).toString()));
    }, Qt::QueuedConnection);
    zone->addWidget(zones);
    if (const std::optional<QString> device = _state->offeredDeviceZone()) {
        std::function<void()> use;
        if (!disabled) use = [state, device = *device] {
            if (state) startSettingsAction(state->saveTimezone(device));
        };
        zone->addWidget(new TapLine(QStringLiteral("Use this computer: ") + YouState::zoneLabel(*device), std::move(use)));
    }
    languageCard->addWidget(new LanguageZoneBlocks(language, zone));

    // E-mail.
    QVBoxLayout* emailCard = card(column, _content);
    emailCard->addWidget(new SettingsLabel(QStringLiteral("Email"),
                                           QStringLiteral("Reminders still banner on this computer. These add inbox delivery.")));
    auto* toggleRow = new QHBoxLayout;
    auto* toggleTexts = new QVBoxLayout;
    toggleTexts->addWidget(label(QStringLiteral("Email reminders"), 13.5, 700, false));
    toggleTexts->addWidget(label(QStringLiteral("When a reminder is due"), 12, 400, true));
    toggleRow->addLayout(toggleTexts, 1);
    auto* toggle = new SettingsSwitch(_state->emailReminders());
    toggle->setObjectName(QStringLiteral("emailReminders"));
    toggle->setAccessibleName(QStringLiteral("Email reminders"));
    toggle->setAccessibleDescription(QStringLiteral("When a reminder is due"));
    toggle->setEnabled(!disabled);
    connect(toggle, &SettingsSwitch::toggled, this, [state](bool on) {
        if (state) startSettingsAction(state->saveEmailReminders(on));
    }, Qt::QueuedConnection);
    toggleRow->addWidget(toggle);
    emailCard->addLayout(toggleRow);
}

void YouPage::addAccountCards(QVBoxLayout* column) {
    // Account.
    QVBoxLayout* accountCard = card(column, _content);
    auto* account = new QHBoxLayout;
    // The account's picture when it has one and it loads; the initial otherwise.
    auto* avatar = new AccountAvatar;
    avatar->setObjectName(QStringLiteral("youAvatar"));
    avatar->setFixedSize(44, 44);
    avatar->setAccount(_state->initial(), _state->imageUrl());
    account->addWidget(avatar);
    auto* who = new QVBoxLayout;
    who->addWidget(label(QStringLiteral("Account"), 11.5, 600, true));
    who->addWidget(label(_state->accountName(), 14, 700, false));
    who->addWidget(label(_state->accountEmail(), 12, 400, true));
    account->addLayout(who, 1);
    auto* manage = new QuietButton(QStringLiteral("Manage account"));
    connect(manage, &QuietButton::clicked, this, [] {
        QUrl url = Product::siteUrl();
        url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + QStringLiteral("/account"));
        try {
            openUrl(url);
        } catch (...) {
            UncaughtErrors::report(std::current_exception());
        }
    });
    auto* signOut = new QuietButton(QStringLiteral("Sign out"), QIcon(), true);
    // It ends the session at once: asked first.
    connect(signOut, &QuietButton::clicked, this, [this, session = _session] {
        whenConfirmed(this, signOutQuestion(), [session] {
            if (session) startSettingsAction(session->signOut());
        });
    }, Qt::QueuedConnection);
    account->addWidget(manage);
    account->addWidget(signOut);
    accountCard->addLayout(account);

    // Feedback.
    QVBoxLayout* feedbackCard = card(column, _content);
    feedbackCard->addWidget(label(QStringLiteral("Feedback & Feature Requests"), 14, 700, false));
    feedbackCard->addWidget(label(QStringLiteral("Have an idea or spotted an issue? Share your feedback with us."), 12, 400, true));
    auto* feedback = new QuietButton(QStringLiteral("Give feedback"));
    connect(feedback, &QuietButton::clicked, this, [] { FeedbackForum().open(); });
    feedbackCard->addWidget(feedback, 0, Qt::AlignLeft);
    column->addStretch(1);
}

}  // namespace tamvo
