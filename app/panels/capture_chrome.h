#pragma once

#include "engine/encodable_value.h"
#include "panels/capture_controls.h"
#include "panels/capture_dictate.h"
#include "panels/capture_meeting.h"
#include "panels/capture_refine.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

namespace tamvo {

// `CaptureChrome`: the panel of one capture kind, measured. The rewrite panel fills the window the
// host sized and its size is reported as it is; the dictation pill and the meeting bar are padded
// by 6 on every side, laid out at their natural size within 0..600 from the top-left corner, and
// their size is reported rounded up. A report goes out after the frame in which the size or the
// state's revision changed, so every new revision is reported once.
class CaptureChrome : public QWidget {
    Q_OBJECT
public:
    // Starts out showing `state`, so the first report already carries its revision.
    CaptureChrome(QString kind, const uiengine::EncodableMap& state, CaptureActionSender send, CaptureSizeReporter report,
                  QWidget* parent = nullptr);
    ~CaptureChrome() override;

    const QString& kind() const { return _kind; }
    void setState(const uiengine::EncodableMap& state);
    void setBands(const std::vector<double>& bands);

    DictateChrome* dictate() const { return _dictate; }
    RefineChrome* refine() const { return _refine; }
    MeetingChrome* meeting() const { return _meeting; }
    Measured* measured() const { return _measured; }

    QSize sizeHint() const override;

private:
    void _reportSize(QSize size);

    QString _kind;
    CaptureSizeReporter _report;
    QPointer<Measured> _measured;
    QPointer<DictateChrome> _dictate;
    QPointer<RefineChrome> _refine;
    QPointer<MeetingChrome> _meeting;
};

}  // namespace tamvo
