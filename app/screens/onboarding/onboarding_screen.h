#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tamvo {

class OnboardingState;
class OnboardingTailoringView;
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

    OnboardingScreen(std::shared_ptr<const TamvoClient> client, nlohmann::json initial,
                     std::function<void(nlohmann::json)> onComplete, QWidget* parent = nullptr);
    OnboardingScreen(std::shared_ptr<const TamvoClient> client, nlohmann::json initial,
                     std::function<void(nlohmann::json)> onComplete, Options options, QWidget* parent = nullptr);
    ~OnboardingScreen() override;

    OnboardingState& state() { return *_state; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildConversation(QWidget* page);
    void refresh();
    void rebuildHistory();
    void rebuildSuggestions();
    void elideBadge();
    void scrollToEnd();

    Options _options;
    OnboardingState* _state;
    QStackedWidget* _pages = nullptr;
    OnboardingTailoringView* _tailoring = nullptr;
    QScrollArea* _scroll = nullptr;

    QLabel* _pillText = nullptr;
    QWidget* _segments[4] = {};
    QPushButton* _skip = nullptr;
    QVBoxLayout* _historyLayout = nullptr;
    size_t _historyShown = 0;
    QLabel* _badge = nullptr;
    QString _badgeText;
    QLabel* _chip = nullptr;
    QLabel* _question = nullptr;
    QWidget* _suggestionBox = nullptr;
    QVBoxLayout* _suggestionLayout = nullptr;
    QStringList _suggestionsShown;
    QWidget* _replyBox = nullptr;
    QPlainTextEdit* _replyField = nullptr;
    QWidget* _recordingPanel = nullptr;
    QLabel* _recordTime = nullptr;
    QPushButton* _recordCancel = nullptr;
    QPushButton* _doneSpeaking = nullptr;
    QWidget* _recordedBanner = nullptr;
    QLabel* _recordedText = nullptr;
    QLabel* _error = nullptr;
    QLabel* _saving = nullptr;
    QPushButton* _typeToggle = nullptr;
    QPushButton* _speak = nullptr;
    QPushButton* _continue = nullptr;
};

}  // namespace tamvo
