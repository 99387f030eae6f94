#pragma once

#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "clock/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace uiengine {
class BinaryMessenger;
}

namespace tamvo {

// The capture panel kinds, in the order their windows open.
namespace CaptureWindowKind {
inline const QString dictate = QStringLiteral("dictate");
inline const QString refine = QStringLiteral("refine");
inline const QString meeting = QStringLiteral("meeting");
}  // namespace CaptureWindowKind

// The panel channels' UI ends.
inline const QString kAssistantPanelChannel = QStringLiteral("com.tamvo.desktop/assistant_panel");
inline const QString kCapturePanelsChannel = QStringLiteral("com.tamvo.desktop/capture_panels");

// A process-wide value the panel views listen to. Every stored value counts as new, so every
// accepted push notifies.
class PanelObservable : public QObject {
    Q_OBJECT
signals:
    void changed();
};

class ObservableMap final : public PanelObservable {
public:
    const uiengine::EncodableMap& value() const { return _value; }
    void setValue(uiengine::EncodableMap value);

private:
    uiengine::EncodableMap _value;
};

class ObservableList final : public PanelObservable {
public:
    const std::vector<double>& value() const { return _value; }
    void setValue(std::vector<double> value);

private:
    std::vector<double> _value;
};

// The latest state map of each capture panel kind.
class CaptureWindowStates {
public:
    CaptureWindowStates();
    CaptureWindowStates(const CaptureWindowStates&) = delete;
    CaptureWindowStates& operator=(const CaptureWindowStates&) = delete;

    // "dictate", "refine", "meeting".
    const QStringList& kinds() const { return _kinds; }
    // The kind's value, or nullptr for any other text.
    ObservableMap* find(const QString& kind) const;

private:
    QStringList _kinds;
    std::map<QString, std::unique_ptr<ObservableMap>> _values;
};

// The panel-windows flag: set once the desk runs beside the panel windows, never cleared.
bool panelWindowsEnabled();
void enablePanelWindows();

// Made on first use, kept until the process ends.
ObservableMap& assistantWindowState();
ObservableMap& assistantPlacement();
ObservableList& assistantAudioBands();
CaptureWindowStates& captureWindowStates();
ObservableList& dictateAudioBands();

// Thrown when a capture panel does not attach in time.
class AttachmentTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A completion without a value that one waiter awaits with a time limit. Copies share the state.
class PendingAttachment {
public:
    PendingAttachment();
    bool isCompleted() const;
    // The first completion counts; later ones change nothing.
    void complete();
    void fail(std::exception_ptr error);
    // How a wait ended: `failure` is empty when the completion came, else its error or an
    // AttachmentTimeout.
    struct Outcome {
        std::exception_ptr failure;
    };
    // Waits for the completion, at most `limit`; `what` names the awaited panel in a time-out.
    QCoro::Task<Outcome> wait(Millis limit, QString what) const;

private:
    struct State {
        bool completed = false;
        std::exception_ptr error;
        SleepCanceller done;
    };
    std::shared_ptr<State> _state;
};

// The pending attachment of each capture panel being opened. Start-up adds one before it asks for
// a panel's window and removes it after the wait; the panel completes its own once its "attach"
// call has returned.
class CaptureAttachments {
public:
    CaptureAttachments() = delete;

    static PendingAttachment begin(const QString& kind);
    static bool contains(const QString& kind);
    // Completes the kind's entry when there is one that is still pending.
    static void complete(const QString& kind);
    static void remove(const QString& kind);
};

// Calls of the assistant panel host ("state", "placement", "bands"): each stores its value and
// answers null; any other method is ignored with null. Malformed arguments throw ChannelTypeError,
// which the channel answers as an error, and store nothing.
uiengine::EncodableValue handleAssistantPanelCall(const uiengine::MethodCall& call);
// Calls of the capture panels host ("state" per kind, "bands"), under the same rules.
uiengine::EncodableValue handleCapturePanelsCall(const uiengine::MethodCall& call);

// Installs the handlers on the UI end of the messenger, for the life of the process.
void bindCaptureWindows(uiengine::BinaryMessenger* messenger);
void bindAssistantPanel(uiengine::BinaryMessenger* messenger);

// Holds a task of the panel windows until it ends. The panel windows live as long as the process,
// and so do the tasks that watch them (a dialog's future completes only when its window goes):
// they stay reachable here rather than lost when the engine goes first.
void keepPanelTask(QCoro::Task<void> task);

// Back to the state at process start: flag clear, values empty, nothing pending. For tests.
void resetPanelWindowsForTesting();

}  // namespace tamvo
