#pragma once

#include "screens/setup/onboarding_gate_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace tamvo {

class SetupLoadingView;
class TamvoClient;

// What the desk shows a signed-in user: the permissions step, the onboarding conversation while
// the backend says onboarding is pending, and then `child` (the desk), which the gate owns. While
// a setup step is up, a setup bar above it offers "Sign out". A step keeps its widget across
// redraws and loses it when another step takes its place; the desk is only hidden.
class OnboardingGate : public QWidget {
    Q_OBJECT
public:
    using Step = OnboardingGateState::Step;
    using ConversationFactory =
        std::function<QWidget*(std::shared_ptr<const TamvoClient> client, nlohmann::ordered_json initial,
                               std::function<void(nlohmann::ordered_json)> onComplete, QWidget* parent)>;

    static const QString kSetupLabel;

    OnboardingGate(std::shared_ptr<const TamvoClient> client, QWidget* child,
                   std::function<QCoro::Task<void>()> onSignOut, QWidget* parent = nullptr);
    ~OnboardingGate() override;

    // Builds the conversation step; an empty factory puts back the app's own screen.
    static void setConversationFactory(ConversationFactory factory);

    OnboardingGateState& state() const { return *_state; }
    std::optional<Step> shownStep() const { return _shown; }
    // The widget of the step on screen: the child on the desk.
    QWidget* stepWidget() const;
    QWidget* setupBar() const { return _bar; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Gives the keyboard to the step's first control.
    static void focusStep(QWidget& step);
    void _render();
    QWidget* _build(Step step);

    std::shared_ptr<const TamvoClient> _client;
    QPointer<QWidget> _child;
    OnboardingGateState* _state;
    QVBoxLayout* _layout;
    QWidget* _bar;
    QPointer<QWidget> _stepWidget;
    QPointer<SetupLoadingView> _loading;
    std::optional<Step> _shown;
};

}  // namespace tamvo
