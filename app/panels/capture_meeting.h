#pragma once

#include "panels/capture_controls.h"
#include "panels/capture_state.h"

#include <QPointer>
#include <QWidget>

namespace tamvo {

class ClampedText;

// A level bar: a faint track and the filled part (value 0..1) in `color`.
class MeetingLevelBar : public QWidget {
    Q_OBJECT
public:
    explicit MeetingLevelBar(QColor color, QWidget* parent = nullptr);
    double value() const { return _value; }
    void setValue(double value);
    QSize sizeHint() const override { return {80, 5}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    double _value = 0;
};

// `_MeetingChrome`: the meeting bar, a narrow card (kWidth wide; the frame paints the card
// surface behind it). Everything comes from the state; every control sends an action; while the
// recording is processed every control is off (Escape is the frame's).
class MeetingChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 198;

    explicit MeetingChrome(CaptureActionSender send, QWidget* parent = nullptr);

    void setState(const uiengine::EncodableMap& state);
    const MeetingView& view() const { return _view; }

    // Parts, for tests and screenshots.
    CaptureDot* statusDot() const { return _dot; }
    CaptureText* statusWord() const { return _word; }
    CaptureText* timer() const { return _timer; }
    // Wrapped, never cut: a failure's reason is read whole.
    ClampedText* statusLine() const { return _statusLine; }
    CaptureText* secondLevelLabel() const { return _secondLabel; }
    MeetingLevelBar* micBar() const { return _micBar; }
    MeetingLevelBar* systemBar() const { return _systemBar; }
    CaptureMenuButton* meetingTypePicker() const { return _typePicker; }
    CaptureMenuButton* languagePicker() const { return _languagePicker; }
    SmallButton* cancelButton() const { return _cancel; }
    SmallButton* pauseButton() const { return _pause; }
    SmallButton* bookmarkButton() const { return _bookmark; }
    // Finishes a recording; sends a failed meeting again ("Retry sending") where it may.
    SmallButton* finishButton() const { return _finish; }

private:
    void _apply();
    std::function<void()> _sender(const QString& action) const;

    CaptureActionSender _send;
    MeetingView _view;
    CaptureDot* _dot = nullptr;
    CaptureText* _word = nullptr;
    CaptureText* _timer = nullptr;
    ClampedText* _statusLine = nullptr;
    CaptureText* _secondLabel = nullptr;
    MeetingLevelBar* _micBar = nullptr;
    MeetingLevelBar* _systemBar = nullptr;
    CaptureMenuButton* _typePicker = nullptr;
    CaptureMenuButton* _languagePicker = nullptr;
    QPointer<SmallButton> _cancel;
    QPointer<SmallButton> _pause;
    QPointer<SmallButton> _bookmark;
    QPointer<SmallButton> _finish;
    class MeetingRoundFace* _pauseFace = nullptr;
    class MeetingRoundFace* _finishFace = nullptr;
};

}  // namespace tamvo
