#include "panels/capture_chrome.h"

#include "panels/capture_dictate.h"
#include "panels/capture_meeting.h"
#include "panels/capture_refine.h"
#include "panels/panel_kit.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

// The padding around the dictation pill and the meeting bar. Behind the meeting bar it paints the
// card surface, whose shadow falls into the padding.
class CapturePad : public QWidget {
public:
    CapturePad(QWidget* child, bool card) : _child(child), _card(card) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(this);
        const int padding = int(kCapturePanelPadding);
        layout->setContentsMargins(padding, padding, padding, padding);
        layout->setSpacing(0);
        layout->addWidget(child, 0, Qt::AlignLeft | Qt::AlignTop);
        // The card behind the meeting bar is what its window shows; the dictation pill declares itself.
        if (card) declareWindowShape(*child, 0, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!_card || !_child) return;
        QPainter painter(this);
        paintSurface(painter, QRectF(_child->geometry()), 14);
    }

private:
    QPointer<QWidget> _child;
    bool _card;
};

QVariant captureRevisionKey(const EncodableMap& state) {
    const EncodableValue* revision = state.find(QStringLiteral("revision"));
    if (revision && revision->isInt()) return QVariant(qlonglong(revision->toInt()));
    if (revision && revision->isDouble()) return QVariant(revision->toDouble());
    return {};
}

}  // namespace

CaptureChrome::CaptureChrome(QString kind, const EncodableMap& state, CaptureActionSender send, CaptureSizeReporter report,
                             QWidget* parent)
    : QWidget(parent), _kind(std::move(kind)), _report(std::move(report)) {
    setObjectName(QStringLiteral("captureChrome-") + _kind);
    setAttribute(Qt::WA_TranslucentBackground);
    const auto onSize = [this](QSize size) { _reportSize(size); };
    if (_kind == QLatin1String("refine")) {
        _refine = new RefineChrome(std::move(send));
        _refine->setState(state);
        _measured = new Measured(_refine, onSize, captureRevisionKey(state));
        _measured->setFitsChild(false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(_measured);
        return;
    }
    QWidget* panel = nullptr;
    if (_kind == QLatin1String("dictate")) {
        panel = _dictate = new DictateChrome(std::move(send));
        _dictate->setState(state);
    } else {
        panel = _meeting = new MeetingChrome(std::move(send));
        _meeting->setState(state);
    }
    // Natural size, anchored at the top-left corner, never beyond the cap, whatever the window's size.
    _measured = new Measured(new CapturePad(panel, _meeting != nullptr), onSize, captureRevisionKey(state), this);
    _measured->setMaximumSize(int(kCapturePanelMaxExtent), int(kCapturePanelMaxExtent));
    _measured->move(0, 0);
}

CaptureChrome::~CaptureChrome() = default;

void CaptureChrome::setState(const EncodableMap& state) {
    if (_dictate) _dictate->setState(state);
    if (_refine) _refine->setState(state);
    if (_meeting) _meeting->setState(state);
    if (_measured) _measured->setRevision(captureRevisionKey(state));
}

void CaptureChrome::setBands(const std::vector<double>& bands) {
    if (_dictate) _dictate->setBands(bands);
}

QSize CaptureChrome::sizeHint() const {
    if (_refine || !_measured) return QWidget::sizeHint();
    return _measured->size();
}

void CaptureChrome::_reportSize(QSize size) {
    if (!_report) return;
    const QSizeF reported = captureReportedSize(_kind, QSizeF(size));
    _report(reported.width(), reported.height());
}

}  // namespace tamvo
