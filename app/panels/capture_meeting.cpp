#include "panels/capture_meeting.h"

#include "panels/assistant_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tamvo {

using uiengine::EncodableMap;

// The face of a round button: a circle holding a glyph; the accent one is filled in bronze.
class MeetingRoundFace : public QWidget {
public:
    MeetingRoundFace(QString glyph, int diameter, bool accent)
        : _glyph(std::move(glyph)), _diameter(diameter), _accent(accent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(_diameter, _diameter);
    }
    QString glyph() const { return _glyph; }
    void setGlyph(const QString& glyph) {
        if (glyph == _glyph) return;
        _glyph = glyph;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_accent) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(panelpalette::bronze);
        } else {
            painter.setPen(QPen(withOpacity(panelpalette::bronze, 0.18), 1));
            painter.setBrush(withOpacity(panelpalette::ink, 0.05));
        }
        painter.drawEllipse(circle);
        const qreal g = std::round(_diameter * 0.46);
        const QRectF glyph((width() - g) / 2.0, (height() - g) / 2.0, g, g);
        paintCaptureGlyph(painter, glyph, _glyph, _accent ? panelpalette::cream : panelpalette::ink);
    }

private:
    QString _glyph;
    int _diameter;
    bool _accent;
};

MeetingLevelBar::MeetingLevelBar(QColor color, QWidget* parent) : QWidget(parent), _color(std::move(color)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MeetingLevelBar::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value == _value) return;
    _value = value;
    update();
}

void MeetingLevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    painter.setBrush(withOpacity(panelpalette::ink, 0.08));
    painter.drawRoundedRect(track, radius, radius);
    if (_value <= 0) return;
    painter.setBrush(_color);
    painter.drawRoundedRect(QRectF(track.x(), track.y(), std::max(track.height(), track.width() * _value), track.height()),
                            radius, radius);
}

namespace {

SmallButton* meetingRoundButton(const QString& label, const QString& glyph, int diameter, bool accent,
                                MeetingRoundFace** face = nullptr) {
    auto* made = new MeetingRoundFace(glyph, diameter, accent);
    if (face) *face = made;
    auto* button = new SmallButton(label, made, {});
    button->setObjectName(QStringLiteral("meetingButton-") + label);
    return button;
}

std::vector<CaptureMenuButton::Entry> meetingMenuEntries(const std::vector<MeetingChoice>& table) {
    std::vector<CaptureMenuButton::Entry> entries;
    for (const MeetingChoice& choice : table) entries.push_back({choice.id, choice.name});
    return entries;
}

QWidget* meetingLevelRow(CaptureText** label, const QString& text, MeetingLevelBar* bar) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* caption = new CaptureText(text, panelFont(9.5, QFont::Bold), panelpalette::grey);
    caption->setFixedWidth(30);
    if (label) *label = caption;
    layout->addWidget(caption);
    layout->addWidget(bar, 1, Qt::AlignVCenter);
    return row;
}

}  // namespace

MeetingChrome::MeetingChrome(CaptureActionSender send, QWidget* parent) : QWidget(parent), _send(std::move(send)) {
    setObjectName(QStringLiteral("meeting-bar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(0);

    // 1. The top row, which is the drag area.
    auto* top = new QWidget;
    top->setObjectName(QStringLiteral("meetingTopRow"));
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(6);
    _dot = new CaptureDot(capturepalette::red, 7);
    topRow->addWidget(_dot);
    _word = new CaptureText(QStringLiteral("MEETING"), panelFont(10, QFont::Bold), panelpalette::mutedInk);
    topRow->addWidget(_word);
    topRow->addStretch(1);
    _cancel = meetingRoundButton(QStringLiteral("Cancel meeting"), QStringLiteral("close"), 22, false);
    topRow->addWidget(_cancel);
    column->addWidget(top);
    new CaptureDrag(top, _send);

    // 2, 3. The timer and the status line.
    column->addSpacing(2);
    QFont timerFont = panelFont(28, QFont::DemiBold);
    _timer = new CaptureText(QStringLiteral("00:00"), timerFont, panelpalette::ink);
    _timer->setAlignment(Qt::AlignCenter);
    column->addWidget(_timer);
    _statusLine = new ClampedText(QString(), panelFont(11), panelpalette::grey, 8);
    _statusLine->setCentred(true);
    column->addWidget(_statusLine);

    // 4. The two level rows.
    column->addSpacing(10);
    _micBar = new MeetingLevelBar(panelpalette::ink);
    // Named, so that a screen reader (and a look at the screen) can find each meter.
    _micBar->setAccessibleName(QStringLiteral("Your level"));
    column->addWidget(meetingLevelRow(nullptr, QStringLiteral("YOU"), _micBar));
    column->addSpacing(6);
    _systemBar = new MeetingLevelBar(panelpalette::bronze);
    column->addWidget(meetingLevelRow(&_secondLabel, QStringLiteral("MIC"), _systemBar));

    // 5. The pickers.
    column->addSpacing(10);
    auto* pickers = new QHBoxLayout;
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->setSpacing(6);
    auto* holder = new QWidget;
    holder->setLayout(pickers);
    _typePicker = new CaptureMenuButton(meetingChoiceName(meetingTypeChoices(), std::nullopt),
                                        meetingMenuEntries(meetingTypeChoices()),
                                        [this](const QString& id) {
                                            if (_send) _send(QStringLiteral("settings"), EncodableMap{{QStringLiteral("meetingType"), id}});
                                        },
                                        holder, panelFont(11, QFont::Medium), panelpalette::mutedInk);
    _languagePicker = new CaptureMenuButton(meetingChoiceName(summaryLanguageChoices(), std::nullopt),
                                            meetingMenuEntries(summaryLanguageChoices()),
                                            [this](const QString& id) {
                                                if (_send)
                                                    _send(QStringLiteral("settings"),
                                                          EncodableMap{{QStringLiteral("summaryLanguage"), id}});
                                            },
                                            holder, panelFont(11, QFont::Medium), panelpalette::mutedInk);
    pickers->addWidget(_typePicker->button());
    pickers->addStretch(1);
    pickers->addWidget(_languagePicker->button());
    column->addWidget(holder);

    // 6. A rule.
    column->addSpacing(8);
    column->addWidget(new CaptureRule);
    column->addSpacing(10);

    // 7. The buttons, centred.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(14);
    buttons->addStretch(1);
    _pause = meetingRoundButton(QStringLiteral("Pause meeting"), QStringLiteral("pause"), 32, false, &_pauseFace);
    _bookmark = meetingRoundButton(QStringLiteral("Bookmark meeting"), QStringLiteral("bookmark"), 32, false);
    _finish = meetingRoundButton(QStringLiteral("Finish meeting"), QStringLiteral("check"), 32, true, &_finishFace);
    buttons->addWidget(_pause);
    buttons->addWidget(_bookmark);
    buttons->addWidget(_finish);
    buttons->addStretch(1);
    column->addLayout(buttons);

    _apply();
}

std::function<void()> MeetingChrome::_sender(const QString& action) const {
    if (!_view.interactive()) return {};
    CaptureActionSender send = _send;
    return [send, action] {
        if (send) send(action, {});
    };
}

void MeetingChrome::setState(const EncodableMap& state) {
    _view = meetingView(state);
    _apply();
}

void MeetingChrome::_apply() {
    const MeetingView& v = _view;
    _dot->setColor(captureDotColor(v.statusDot()));
    _word->setText(v.statusWord());
    _timer->setText(v.elapsedText());
    _statusLine->setText(v.statusText);
    _statusLine->setAccessibleName(v.statusText);
    _statusLine->setVisible(!v.statusText.isEmpty());
    _micBar->setValue(v.micLevel);
    _systemBar->setValue(v.systemLevel);
    _secondLabel->setText(v.secondLevelLabel());
    _systemBar->setAccessibleName(v.systemAudio ? QStringLiteral("Call level") : QStringLiteral("Microphone level"));

    _typePicker->setLabel(v.meetingTypeName);
    _languagePicker->setLabel(v.summaryLanguageName);
    _typePicker->setEnabled(v.interactive());
    _languagePicker->setEnabled(v.interactive());

    _cancel->setOnTap(_sender(QStringLiteral("dismiss")));
    _pause->setLabel(v.paused ? QStringLiteral("Resume meeting") : QStringLiteral("Pause meeting"));
    _pauseFace->setGlyph(v.paused ? QStringLiteral("play") : QStringLiteral("pause"));
    // Once the recording ended the round buttons have nothing to pause or mark; a failed hand-off
    // offers to send the meeting again where finishing was.
    _pause->setOnTap(v.recording() ? _sender(QStringLiteral("pause")) : std::function<void()>());
    _bookmark->setOnTap(v.recording() ? _sender(QStringLiteral("bookmark")) : std::function<void()>());
    _finish->setLabel(v.canRetry ? QStringLiteral("Retry sending") : QStringLiteral("Finish meeting"));
    _finishFace->setGlyph(v.canRetry ? QStringLiteral("retry") : QStringLiteral("check"));
    _finish->setOnTap(v.canRetry     ? _sender(QStringLiteral("retry"))
                      : v.recording() ? _sender(QStringLiteral("finish"))
                                      : std::function<void()>());
    updateGeometry();
}

}  // namespace tamvo
