#include "screens/setup/onboarding_gate.h"

#include "api/tamvo_client.h"
#include "os/compositing.h"
#include "screens/onboarding/onboarding_screen.h"
#include "screens/setup/permissions_screen.h"
#include "screens/setup/setup_loading_view.h"
#include "theme/canvas.h"
#include "widgets/desk/confirm_question.h"
#include "widgets/desk/desktop_setup_bar.h"

#include <QVBoxLayout>
#include <QWindow>

namespace tamvo {

namespace {

OnboardingGate::ConversationFactory& conversationFactory() {
    static OnboardingGate::ConversationFactory factory;
    return factory;
}

QWidget* appConversation(std::shared_ptr<const TamvoClient> client, nlohmann::ordered_json initial,
                         std::function<void(nlohmann::ordered_json)> onComplete, QWidget* parent) {
    return new OnboardingScreen(std::move(client), std::move(initial), std::move(onComplete), parent);
}

// Holds the client for as long as the request runs, even when the gate is gone by then.
QCoro::Task<nlohmann::ordered_json> fetchOnboarding(std::shared_ptr<const TamvoClient> client) {
    co_return co_await client->getOnboarding();
}

}  // namespace

const QString OnboardingGate::kSetupLabel = QStringLiteral("Setup");

void OnboardingGate::setConversationFactory(ConversationFactory factory) { conversationFactory() = std::move(factory); }

OnboardingGate::OnboardingGate(std::shared_ptr<const TamvoClient> client, QWidget* child,
                               std::function<QCoro::Task<void>()> onSignOut, QWidget* parent)
    : QWidget(parent), _client(std::move(client)), _child(child),
      _state(new OnboardingGateState([client = _client] { return fetchOnboarding(client); }, std::move(onSignOut), this)) {
    setObjectName(QStringLiteral("onboarding-gate"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    auto* bar = new DesktopSetupBar(kSetupLabel, /*offersSignOut=*/true, this);
    bar->setObjectName(QStringLiteral("setup-bar"));
    // It ends the session at once: asked first.
    connect(bar, &DesktopSetupBar::signOutRequested, this, [this] {
        whenConfirmed(this, signOutQuestion(), [state = QPointer<OnboardingGateState>(_state)] {
            if (state) state->signOut();
        });
    });
    // The bar is the frameless window's handle while setup is up.
    connect(bar, &DesktopSetupBar::dragRequested, this, [this](QPoint) {
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
    });
    connect(bar, &DesktopSetupBar::zoomRequested, this, [this] {
        QWidget* top = window();
        top->setWindowState(top->windowState() ^ Qt::WindowMaximized);
    });
    _bar = bar;
    _layout->addWidget(_bar);
    if (_child) {
        _child->setParent(this);
        _layout->addWidget(_child, 1);
        _child->hide();
    }
    connect(_state, &OnboardingGateState::changed, this, &OnboardingGate::_render);
    _render();
}

OnboardingGate::~OnboardingGate() { _state->stop(); }

QWidget* OnboardingGate::stepWidget() const { return _shown == Step::Desk ? _child.data() : _stepWidget.data(); }

void OnboardingGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a compositing manager the see-through window shows black wherever a step paints
    // nothing: the steps then stand on paper. Asked at every show: a manager may come or go.
    const bool opaque = !os::compositing().seeThroughWindowsComposited();
    if (opaque) {
        QPalette paper = palette();
        paper.setColor(QPalette::Window, QColor::fromRgba(Canvas::paper));
        setPalette(paper);
    }
    setAutoFillBackground(opaque);
    _state->start();
}

QWidget* OnboardingGate::_build(Step step) {
    switch (step) {
    case Step::Permissions:
        return new PermissionsScreen([state = QPointer<OnboardingGateState>(_state)] {
            if (state) state->permissionsGranted();
        }, this);
    case Step::Loading: {
        auto* view = new SetupLoadingView(this);
        connect(view, &SetupLoadingView::tryAgainRequested, this, [this] { _state->load(); });
        _loading = view;
        return view;
    }
    case Step::Conversation: {
        auto onComplete = [state = QPointer<OnboardingGateState>(_state)](nlohmann::ordered_json record) {
            if (state) state->onboardingUpdated(std::move(record));
        };
        const ConversationFactory& factory = conversationFactory();
        if (factory) return factory(_client, *_state->onboarding(), std::move(onComplete), this);
        return appConversation(_client, *_state->onboarding(), std::move(onComplete), this);
    }
    case Step::Desk:
        break;
    }
    return nullptr;
}

void OnboardingGate::focusStep(QWidget& step) {
    // The keyboard starts in the step, at its first control: never on the bar's Sign out, where
    // the window would otherwise put it, one Space away from signing the user out.
    for (QWidget* w = step.nextInFocusChain(); w && w != &step; w = w->nextInFocusChain()) {
        if (!step.isAncestorOf(w) || !w->isEnabled() || !w->isVisibleTo(&step) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        w->setFocus(Qt::OtherFocusReason);
        return;
    }
    step.setFocus(Qt::OtherFocusReason);
}

void OnboardingGate::_render() {
    const Step step = _state->step();
    _bar->setVisible(step != Step::Desk);
    if (_shown != step) {
        if (_stepWidget) {
            // Leaving the permissions step ends its reads at once; the widget goes once its
            // own callback has returned.
            if (auto* permissions = qobject_cast<PermissionsScreen*>(_stepWidget.data())) permissions->state().stop();
            _layout->removeWidget(_stepWidget);
            _stepWidget->hide();
            _stepWidget->deleteLater();
            _stepWidget = nullptr;
        }
        if (_child) _child->setVisible(step == Step::Desk);
        if (QWidget* widget = _build(step)) {
            _stepWidget = widget;
            _layout->addWidget(widget, 1);
            widget->show();
            focusStep(*widget);
        }
        _shown = step;
    }
    if (step == Step::Loading && _loading)
        _loading->present(_state->loadingText(), _state->showsProgress(), _state->offersTryAgain());
}

}  // namespace tamvo
