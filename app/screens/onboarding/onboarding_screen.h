#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tamvo {

class DeskChip;
class DeskField;
class ElidedLabel;
class OnboardingState;
class OnboardingTailoringView;
class PillButton;
class TamvoClient;

// The onboarding conversation of the setup gate: the question, quick options, a typed or spoken
// reply, the earlier turns above, and the tailoring card once the backend reports completion.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    using PostFrame = std::function<void(std::function<void()>)>;
    struct Options {
        // Whether the platform asks for reduced motion; none means it never does.
        std::function<bool()> reducedMotion;
        // Runs a callback after the next frame; none means QTimer::singleShot(0, ...).
        PostFrame afterFrame;
    };

    OnboardingScreen(std::shared_ptr<const TamvoClient> client, nlohmann::ordered_json initial,
                     std::function<void(nlohmann::ordered_json)> onComplete, QWidget* parent = nullptr);
    OnboardingScreen(std::shared_ptr<const TamvoClient> client, nlohmann::ordered_json initial,
                     std::function<void(nlohmann::ordered_json)> onComplete, Options options, QWidget* parent = nullptr);
    ~OnboardingScreen() override;

    OnboardingState& state() { return *_state; }
    // Whether the screen paints its own opaque backdrop: only where no compositing manager would
    // blend the see-through window it sits in (the clear parts would show black).
    bool drawsOpaqueBackdrop() const { return autoFillBackground(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyBackdrop();
    void buildConversation(QWidget* page);
    void refresh();
    void rebuildHistory();
    void rebuildSuggestions();
    void scrollToEnd();

    Options _options;
    OnboardingState* _state;
    QStackedWidget* _pages = nullptr;
    OnboardingTailoringView* _tailoring = nullptr;
    QScrollArea* _scroll = nullptr;

    QLabel* _pillText = nullptr;
    QWidget* _segments[4] = {};
    PillButton* _skip = nullptr;
    QVBoxLayout* _historyLayout = nullptr;
    size_t _historyShown = 0;
    ElidedLabel* _badge = nullptr;
    DeskChip* _chip = nullptr;
    QLabel* _question = nullptr;
    QWidget* _suggestionBox = nullptr;
    QVBoxLayout* _suggestionLayout = nullptr;
    QStringList _suggestionsShown;
    QWidget* _replyBox = nullptr;
    DeskField* _replyField = nullptr;
    QWidget* _recordingPanel = nullptr;
    QLabel* _recordTime = nullptr;
    PillButton* _recordCancel = nullptr;
    PillButton* _doneSpeaking = nullptr;
    QWidget* _recordedBanner = nullptr;
    QLabel* _recordedText = nullptr;
    QLabel* _error = nullptr;
    QLabel* _saving = nullptr;
    PillButton* _typeToggle = nullptr;
    PillButton* _speak = nullptr;
    PillButton* _continue = nullptr;
};

}  // namespace tamvo
