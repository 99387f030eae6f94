#pragma once

#include "panels/capture_controls.h"
#include "panels/capture_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;

namespace tamvo {

class Timer;

// `_HoldOutline`: the capsule's rounded outline drawn just inside its edge in amber, as dashes of
// 4 with gaps of 3 that start at the start of each contour; the last dash is cut at the contour's
// end.
void paintHoldOutline(QPainter& painter, const QRectF& capsule);

// `_DictateChrome`: the dictation pill. A dark capsule holding the orb and what the dictation
// engine is doing (one tappable main area that sends "send"), and a red "Retry" pill when the
// engine can retry; text held for the user shows with "Copy" and "Paste here" pills. A message is
// shown whole, wrapped within kMessageMax, the capsule growing to take it (its ends keep the
// capsule's rounding), and is the accessible name of its text. The whole capsule is the drag
// area. Its one piece of own state is the index of the word shown while a take is processed.
class DictateChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static constexpr int kOrb = 28;
    static constexpr int kLabelMax = 160;
    static constexpr int kMessageMax = 260;
    // Held text shows at most this many lines; all of it is copied and pasted.
    static constexpr int kHeldLines = 3;

    explicit DictateChrome(CaptureActionSender send, QWidget* parent = nullptr);
    ~DictateChrome() override;

    void setState(const uiengine::EncodableMap& state);
    void setBands(const std::vector<double>& bands);

    const DictateView& view() const { return _view; }
    int wordIndex() const { return _wordIndex; }
    QString loadingWord() const;
    bool wordTimerRunning() const { return static_cast<bool>(_wordTimer); }

    // Parts, for tests and screenshots.
    SmallButton* mainArea() const { return _main; }
    SmallButton* retryButton() const { return _retry; }
    SmallButton* copyButton() const { return _copy; }
    SmallButton* pasteHereButton() const { return _pasteHere; }
    QWidget* heldText() const;
    QWidget* labelText() const;
    QWidget* badge() const;
    QWidget* selectionText() const;
    Waveform* waveform() const { return _waveform; }
    Thinking* thinking() const { return _thinking; }
    QWidget* messageText() const;
    QWidget* successRow() const { return _success; }
    // The texts now shown in the content row, in order.
    QStringList shownTexts() const;

    // Where the loading cycle draws its start index (0..9); for tests.
    static void setWordPickerForTesting(std::function<int()> picker);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _apply();
    void _cycle();
    void _nextWord();

    CaptureActionSender _send;
    DictateView _view;
    bool _hasView = false;
    int _wordIndex = 0;
    std::unique_ptr<Timer> _wordTimer;
    QMetaObject::Connection _motion;
    std::vector<double> _bands;

    QHBoxLayout* _row = nullptr;
    QPointer<SmallButton> _main;
    QPointer<SmallButton> _retry;
    QPointer<SmallButton> _copy;
    QPointer<SmallButton> _pasteHere;
    QWidget* _content = nullptr;
    Thinking* _thinking = nullptr;
    QWidget* _success = nullptr;
    QWidget* _texts = nullptr;
    class CaptureText* _message = nullptr;
    class CaptureText* _held = nullptr;
    class CaptureText* _label = nullptr;
    class DictateBadge* _badge = nullptr;
    class CaptureText* _selection = nullptr;
    Waveform* _waveform = nullptr;
};

}  // namespace tamvo
