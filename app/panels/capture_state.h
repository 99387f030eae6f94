#pragma once

#include "engine/encodable_value.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// What the three capture panels show, worked out from the state map their host pushed. Missing or
// wrongly typed keys read as their defaults; nothing here draws.

namespace tamvo {

// The size rule of the frame: the dictation pill and the meeting bar are padded by
// `kCapturePanelPadding` on every side and laid out within 0..`kCapturePanelMaxExtent`; their
// measured size is reported rounded up to whole pixels. The rewrite panel fills the window the host
// sized and reports its size as it is.
inline constexpr double kCapturePanelPadding = 6;
inline constexpr double kCapturePanelMaxExtent = 600;

// The laid-out size of padded content whose own size is `content` (padding added, then capped).
QSizeF capturePaddedSize(QSizeF content);
// What "present" carries for a panel of `kind` whose measured size is `measured`.
QSizeF captureReportedSize(const QString& kind, QSizeF measured);

// True only for a state whose "visible" is exactly true.
bool captureStateVisible(const uiengine::EncodableMap& state);

// ---- dictate ----

// The words shown, one after the other, while a take is processed.
const QStringList& dictateLoadingWords();
inline constexpr int kDictateLoadingWordMillis = 5500;

struct DictateView {
    // "recording", "loading", "success", "error", "translating", "held" (a take's text waiting
    // for the user), or any other text the host sent (drawn like "recording").
    QString phase;
    bool holding = false;
    bool latched = false;
    int64_t selections = 0;
    // The preset's name in upper case; empty when the host sent an empty label.
    QString labelText;
    // "HOLD" while holding, "i/n" while latched, else empty.
    QString badge;
    // "SEL · n" when selections were collected, else empty.
    QString selectionText;
    QString message;
    bool retry = false;
    // The text held, and whether it can be copied and pasted where the keyboard is.
    QString heldText;
    bool copy = false;
    bool pasteHere = false;
    // The accessibility label of the capsule's main area.
    QString mainAreaLabel;

    bool isLoading() const { return phase == QLatin1String("loading"); }
    bool isSuccess() const { return phase == QLatin1String("success"); }
    bool isError() const { return phase == QLatin1String("error"); }
    bool isTranslating() const { return phase == QLatin1String("translating"); }
    bool isHeld() const { return phase == QLatin1String("held"); }
    // Every phase but the five named ones shows the recording row.
    bool showsRecordingRow() const { return !isLoading() && !isSuccess() && !isError() && !isTranslating() && !isHeld(); }
};

DictateView dictateView(const uiengine::EncodableMap& state);

// ---- refine ----

struct RefineMode {
    QString id;
    QString label;
    bool operator==(const RefineMode& other) const { return id == other.id && label == other.label; }
};

enum class CaptureStatusDot { red, accent, green };

struct RefineView {
    std::optional<int64_t> session;
    QString text;
    bool working = false;
    QString error;
    QString mode;
    std::optional<QString> action;
    std::vector<RefineMode> modes;
    QString statusWord;
    CaptureStatusDot statusDot = CaptureStatusDot::green;

    bool failed() const { return !error.isEmpty(); }
    bool replaceEnabled() const { return !working && !text.isEmpty() && error.isEmpty(); }
    bool copyEnabled() const { return !text.isEmpty(); }
    // Quick links, the "All" and header menus and the instruction link.
    bool choicesEnabled() const { return !working; }
    // "Set" and the field's submit: not while working, and only with something to send.
    bool canSubmit(const QString& instruction) const { return !working && !instruction.trimmed().isEmpty(); }
    bool quickLinkSelected(const QString& id) const { return action && *action == id; }
};

RefineView refineView(const uiengine::EncodableMap& state);

// The quick modes in their order, and how a mode id is shown as a link.
const QStringList& refineQuickModes();
QString refineQuickLabel(const QString& id);

// Whether a rewrite reads right to left: decided by the first character that is an ASCII letter or
// lies in U+0590..U+08FF (Hebrew, Arabic and their neighbours); left to right when there is none.
Qt::LayoutDirection captureDirection(const QString& text);

// ---- meeting ----

struct MeetingChoice {
    QString id;
    QString name;
};

// The pickers' tables, in menu order.
const std::vector<MeetingChoice>& meetingTypeChoices();
const std::vector<MeetingChoice>& summaryLanguageChoices();
// The name of `id` in `table`, or the table's first name when the id is absent or unknown.
QString meetingChoiceName(const std::vector<MeetingChoice>& table, const std::optional<QString>& id);

// "mm:ss": whole minutes with at least two digits, then the seconds 00..59.
QString meetingElapsedText(int64_t seconds);

struct MeetingView {
    QString status;
    bool paused = false;
    int64_t seconds = 0;
    QString statusText;
    // Both within 0..1.
    double micLevel = 0;
    double systemLevel = 0;
    bool systemAudio = false;
    QString meetingTypeName;
    QString summaryLanguageName;
    // A hand-off that failed can be sent again from the panel.
    bool canRetry = false;

    // Every control but Escape is off while the recording is processed.
    bool interactive() const { return status != QLatin1String("processing"); }
    // Something records: pause, bookmark and finish act (not once it ended, well or not).
    bool recording() const { return status == QLatin1String("recording"); }
    QString statusWord() const;
    // Bronze while paused, red otherwise, whatever the status.
    CaptureStatusDot statusDot() const { return paused ? CaptureStatusDot::accent : CaptureStatusDot::red; }
    QString elapsedText() const { return meetingElapsedText(seconds); }
    // The label of the second level row.
    QString secondLevelLabel() const;
};

MeetingView meetingView(const uiengine::EncodableMap& state);

}  // namespace tamvo
