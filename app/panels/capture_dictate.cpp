#include "panels/capture_dictate.h"

#include "engine/engine.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>

namespace tamvo {

namespace {

const QColor kDictateText = panelpalette::cream;
const QColor kDictateErrorText = QColor::fromRgba(0xFFF08A8Au);
const QColor kDictateSelection = panelpalette::lightBronze;
const QColor kDictateHeldText = withOpacity(panelpalette::cream, 0.78);

std::function<int()>& dictateWordPicker() {
    static std::function<int()> picker;
    return picker;
}

int pickDictateWord() {
    const int count = int(dictateLoadingWords().size());
    if (const auto& picker = dictateWordPicker()) return ((picker() % count) + count) % count;
    return int(QRandomGenerator::global()->bounded(count));
}

// Draws `path` dashed: `dash` on, `gap` off, restarting at the start of each closed contour; the
// last dash of a contour is cut where the contour ends.
void strokeDashedContours(QPainter& painter, const QPainterPath& path, qreal dash, qreal gap) {
    for (const QPolygonF& contour : path.toSubpathPolygons()) {
        QPainterPath part;
        qreal phase = 0;  // distance into the current on+off period
        for (int i = 1; i < contour.size(); ++i) {
            const QPointF a = contour[i - 1];
            const QPointF b = contour[i];
            const qreal length = std::hypot(b.x() - a.x(), b.y() - a.y());
            qreal done = 0;
            while (done < length) {
                const bool on = phase < dash;
                const qreal left = on ? dash - phase : dash + gap - phase;
                const qreal step = std::min(left, length - done);
                const QPointF from = a + (b - a) * (done / length);
                const QPointF to = a + (b - a) * ((done + step) / length);
                if (on) {
                    if (part.isEmpty() || part.currentPosition() != from) part.moveTo(from);
                    part.lineTo(to);
                }
                done += step;
                phase += step;
                if (phase >= dash + gap - 1e-9) phase = 0;
            }
        }
        painter.drawPath(part);
    }
}

// The kit's thinking line on the dark capsule: the text in cream (faded when muted) instead of ink.
class DictateThinking : public Thinking {
public:
    DictateThinking() : Thinking(QString(), true) {}

protected:
    QColor textColor() const override { return muted() ? withOpacity(kDictateText, 0.72) : kDictateText; }
};

}  // namespace

void paintHoldOutline(QPainter& painter, const QRectF& capsule) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = 0.75;
    const QRectF edge = capsule.adjusted(inset, inset, -inset, -inset);
    const qreal radius = edge.height() / 2;
    QPainterPath outline;
    outline.addRoundedRect(edge, radius, radius);
    QPen pen(capturepalette::amber, 1.3, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    strokeDashedContours(painter, outline, 4, 3);
    painter.restore();
}

// The small badge after the label: "HOLD" in amber, or the latch position.
class DictateBadge : public QWidget {
public:
    DictateBadge() { setAttribute(Qt::WA_TransparentForMouseEvents); }
    QString text() const { return _text; }
    void set(const QString& text, bool hold) {
        if (text == _text && hold == _hold) return;
        _text = text;
        _hold = hold;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return QSize(int(std::ceil(metrics.horizontalAdvance(_text))) + 10, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tone = _hold ? capturepalette::amber : kDictateText;
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(tone, _hold ? 0.2 : 0.14));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setPen(tone);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }
    QFont font() const { return panelFont(9.5, QFont::Bold); }

private:
    QString _text;
    bool _hold = false;
};

void DictateChrome::setWordPickerForTesting(std::function<int()> picker) { dictateWordPicker() = std::move(picker); }

DictateChrome::DictateChrome(CaptureActionSender send, QWidget* parent) : QWidget(parent), _send(std::move(send)) {
    setObjectName(QStringLiteral("dictate-capsule"));
    setAttribute(Qt::WA_TranslucentBackground);
    // A capsule while it is one line high; taller, its corners keep that rounding.
    declareWindowShape(*this, 0, kHeight / 2.0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    _content = new QWidget;
    _content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* content = new QHBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);

    auto* orb = new AssistantOrb(kOrb);
    content->addWidget(orb);

    _thinking = new DictateThinking;
    content->addWidget(_thinking);

    _success = new QWidget;
    auto* success = new QHBoxLayout(_success);
    success->setContentsMargins(0, 0, 0, 0);
    success->setSpacing(6);
    success->addWidget(new NativeGlyph(QStringLiteral("check"), 14, panelpalette::successGreen));
    success->addWidget(new CaptureText(QStringLiteral("Inserted"), panelFont(13, QFont::DemiBold), kDictateText));
    content->addWidget(_success);

    // The message, and under it the held text: each whole, wrapped.
    _texts = new QWidget;
    auto* texts = new QVBoxLayout(_texts);
    texts->setContentsMargins(0, 2, 0, 2);
    texts->setSpacing(3);
    _message = new CaptureText(QString(), panelFont(12.5, QFont::Medium), kDictateText, kMessageMax);
    _message->setObjectName(QStringLiteral("dictateMessage"));
    _message->setWrapped(true);
    texts->addWidget(_message);
    _held = new CaptureText(QString(), panelFont(12, QFont::Normal), kDictateHeldText, kMessageMax);
    _held->setObjectName(QStringLiteral("dictateHeldText"));
    _held->setWrapped(true, kHeldLines);
    texts->addWidget(_held);
    content->addWidget(_texts);

    _label = new CaptureText(QString(), panelFont(12, QFont::Bold), kDictateText, kLabelMax);
    _label->setObjectName(QStringLiteral("dictateLabel"));
    content->addWidget(_label);
    _badge = new DictateBadge;
    content->addWidget(_badge);
    _selection = new CaptureText(QString(), panelFont(10.5, QFont::DemiBold), kDictateSelection);
    content->addWidget(_selection);
    _waveform = new Waveform(true);
    content->addWidget(_waveform);

    _main = new SmallButton(QStringLiteral("Send dictation"), _content, [this] {
        if (_send) _send(QStringLiteral("send"), {});
    });
    _main->setObjectName(QStringLiteral("dictateMainArea"));
    _retry = captureButton(QStringLiteral("Retry"), [this] {
        if (_send) _send(QStringLiteral("retry"), {});
    }, CapturePillStyle{true, capturepalette::red, panelpalette::cream});
    _copy = captureButton(QStringLiteral("Copy"), [this] {
        if (_send) _send(QStringLiteral("copy"), {});
    }, CapturePillStyle{true, Qt::transparent, panelpalette::cream});
    _pasteHere = captureButton(QStringLiteral("Paste here"), [this] {
        if (_send) _send(QStringLiteral("pasteHere"), {});
    }, CapturePillStyle{true, panelpalette::cream, capturepalette::capsule});

    _row = new QHBoxLayout(this);
    _row->setContentsMargins(6, 6, 14, 6);
    _row->setSpacing(8);
    _row->addWidget(_main);
    _row->addWidget(_copy);
    _row->addWidget(_pasteHere);
    _row->addWidget(_retry);

    new CaptureDrag(this, _send);

    if (uiengine::Engine* engine = panelEngine())
        _motion = connect(engine, &uiengine::Engine::animationsDisabledChanged, this, [this] { _cycle(); });
    _apply();
    _cycle();
}

DictateChrome::~DictateChrome() {
    disconnect(_motion);
    _wordTimer.reset();
}

QString DictateChrome::loadingWord() const { return dictateLoadingWords().value(_wordIndex); }

QWidget* DictateChrome::labelText() const { return _label; }
QWidget* DictateChrome::badge() const { return _badge; }
QWidget* DictateChrome::selectionText() const { return _selection; }
QWidget* DictateChrome::messageText() const { return _message; }
QWidget* DictateChrome::heldText() const { return _held; }

void DictateChrome::setState(const uiengine::EncodableMap& state) {
    const QString previousPhase = _view.phase;
    const bool first = !_hasView;
    _view = dictateView(state);
    _hasView = true;
    _apply();
    if (first || _view.phase != previousPhase) _cycle();
}

void DictateChrome::setBands(const std::vector<double>& bands) {
    _bands = bands;
    if (_waveform) _waveform->setLevels(_bands);
}

void DictateChrome::_apply() {
    const DictateView& v = _view;
    const bool recordingRow = !_hasView || v.showsRecordingRow();
    _thinking->setVisible(v.isLoading());
    _thinking->setHeadline(loadingWord());
    _success->setVisible(v.isSuccess());
    _texts->setVisible(v.isError() || v.isTranslating() || v.isHeld());
    _message->setVisible(_texts->isVisibleTo(this) && !v.message.isEmpty());
    _message->setText(v.message);
    _message->setAccessibleName(v.message);
    _message->setColor(v.isError() ? kDictateErrorText : kDictateText);
    _held->setVisible(v.isHeld() && !v.heldText.isEmpty());
    _held->setText(v.heldText);
    _held->setAccessibleName(v.heldText);

    const QString label = _hasView ? v.labelText : QStringLiteral("TALK");
    _label->setText(label);
    _label->setVisible(recordingRow && !label.isEmpty());
    _badge->set(v.badge, v.holding);
    _badge->setVisible(recordingRow && !v.badge.isEmpty());
    _selection->setText(v.selectionText);
    _selection->setVisible(recordingRow && !v.selectionText.isEmpty());
    _waveform->setVisible(recordingRow);
    _waveform->setLevels(_bands);

    _main->setLabel(_hasView ? v.mainAreaLabel : QStringLiteral("Send dictation"));
    // The message is also what a screen reader says of the pill.
    _main->setAccessibleDescription(_message->isVisibleTo(this) ? v.message : QString());
    _retry->setVisible(v.retry);
    _copy->setVisible(v.isHeld() && v.copy);
    _pasteHere->setVisible(v.isHeld() && v.pasteHere);
    const bool pills = v.retry || _copy->isVisibleTo(this) || _pasteHere->isVisibleTo(this);
    _row->setContentsMargins(6, 6, pills ? 7 : 14, 6);
    _content->adjustSize();
    updateGeometry();
    update();
}

void DictateChrome::_cycle() {
    _wordTimer.reset();
    if (!_view.isLoading()) return;
    // Reduced motion: the word stays where it is.
    if (panelReducedMotion()) return;
    _wordIndex = pickDictateWord();
    _thinking->setHeadline(loadingWord());
    QPointer<DictateChrome> self(this);
    _wordTimer = clock().periodic(Millis(kDictateLoadingWordMillis), [self] {
        if (self) self->_nextWord();
    });
    updateGeometry();
}

void DictateChrome::_nextWord() {
    _wordIndex = (_wordIndex + 1) % int(dictateLoadingWords().size());
    _thinking->setHeadline(loadingWord());
    _content->adjustSize();
    updateGeometry();
}

QStringList DictateChrome::shownTexts() const {
    QStringList texts;
    if (_thinking->isVisibleTo(this)) texts << _thinking->headline();
    if (_success->isVisibleTo(this)) texts << QStringLiteral("Inserted");
    if (_message->isVisibleTo(this)) texts << _message->text();
    if (_held->isVisibleTo(this)) texts << _held->text();
    if (_label->isVisibleTo(this)) texts << _label->text();
    if (_badge->isVisibleTo(this)) texts << _badge->text();
    if (_selection->isVisibleTo(this)) texts << _selection->text();
    return texts;
}

QSize DictateChrome::sizeHint() const {
    QSize hint = _row->sizeHint();
    hint.setHeight(std::max(kHeight, hint.height()));
    return hint;
}

void DictateChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(capsule.height(), qreal(kHeight)) / 2;
    painter.setBrush(capturepalette::capsule);
    if (_view.holding) {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(capsule, radius, radius);
        paintHoldOutline(painter, QRectF(rect()));
    } else {
        painter.setPen(QPen(QColor(255, 255, 255, 34), 1));
        painter.drawRoundedRect(capsule, radius, radius);
    }
}

}  // namespace tamvo
