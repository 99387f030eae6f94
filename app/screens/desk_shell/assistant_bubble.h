#pragma once

#include "screens/desk_shell/assistant_bubble_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace tamvo {

class AssistantFab;
class AssistantMarkdownView;
class KitClock;
class TamvoClient;

// One workspace item of a reply: an icon by kind, the title on one line and, for pages and notes
// with an id, an "Open Note" button that opens the note in the desk.
class SimpleItemCard : public QWidget {
    Q_OBJECT
public:
    explicit SimpleItemCard(AssistantBubbleItem item, QWidget* parent = nullptr);
    const AssistantBubbleItem& item() const { return _item; }
    // The "Open Note" button, or null when the item cannot be opened.
    QWidget* openButton() const { return _open; }
    QString shownTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AssistantBubbleItem _item;
    QLabel* _title = nullptr;
    QWidget* _open = nullptr;
};

// The in-desk assistant: a chat card in its parent's lower right corner above its own mascot
// button. It talks to the backend's assistant endpoint by typed text or a short voice take, shows
// the reply, the workspace items it touched and an undo for its changes. It places itself, and
// rebuilds on every change of its state.
class AssistantBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 380;
    static constexpr int kCardMaxHeight = 460;
    static constexpr int kGap = 12;      // between the card and the mascot
    static constexpr int kOverhang = 12;  // room for the close button and the card's shadow
    static inline const QString kHint = QStringLiteral("Type or click mic to speak...");
    static inline const QString kRecordingStrip = QStringLiteral("Recording... Tap mascot to send");
    static inline const QString kThinkingStrip = QStringLiteral("Tamvo is thinking...");

    // `client` must outlive the bubble; `onClose` is the desk controller's closeAssistant.
    AssistantBubble(const TamvoClient& client, std::function<void()> onClose, QWidget* parent = nullptr);
    // With stand-in services (tests).
    AssistantBubble(AssistantBubbleServices services, std::function<void()> onClose, QWidget* parent = nullptr);
    ~AssistantBubble() override;

    AssistantBubbleState& state() const { return *_state; }
    AssistantFab* mascot() const { return _fab; }
    QWidget* card() const { return _card; }
    QPlainTextEdit* composer() const { return _field; }
    // The controls, for tests and accessibility.
    QWidget* micButton() const { return _mic; }
    QWidget* sendButton() const { return _send; }
    QWidget* closeButton() const { return _close; }
    // The banner's text while it shows, else empty.
    QString bannerText() const;
    bool conversationShown() const;
    // What the conversation column holds now, top to bottom (the views are rebuilt on changes).
    QList<QWidget*> conversationWidgets() const;
    AssistantMarkdownView* replyView() const;
    QWidget* undoButton() const;
    QList<SimpleItemCard*> itemCards() const;

    // Puts the bubble in its parent's lower right corner, sized to its card.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _build();
    void _rebuild();
    void _fitCard();
    void _syncComposerHeight();

    AssistantBubbleState* _state = nullptr;
    QWidget* _card = nullptr;
    QVBoxLayout* _cardLayout = nullptr;
    QWidget* _banner = nullptr;
    QLabel* _bannerLabel = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _columnLayout = nullptr;
    QWidget* _composerRow = nullptr;
    QPlainTextEdit* _field = nullptr;
    QWidget* _mic = nullptr;
    QWidget* _send = nullptr;
    QWidget* _close = nullptr;
    AssistantFab* _fab = nullptr;
    bool _focusAsked = false;
};

}  // namespace tamvo
