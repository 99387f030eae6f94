#pragma once

#include "engine/encodable_value.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

// What the assistant panel shows, worked out from the state map its host pushed (merged with the
// placement push). Missing or wrongly typed keys read as their defaults; nothing here draws.

namespace tamvo {

inline constexpr double kAssistantDefaultCardWidth = 672;
inline constexpr double kAssistantDefaultMaxHeight = 1560;
// The content width while the dock is shown alone.
inline constexpr double kAssistantDockWidth = 160;
// Padding around the content on every side, and the gap between the dock and its panel.
inline constexpr double kAssistantPadding = 6;
inline constexpr double kAssistantGap = 10;

inline const QString kAssistantListeningText = QStringLiteral("Listening · tap mic to send");
inline const QString kAssistantErrorFallback = QStringLiteral("Please try again");

// A state the panel cannot be drawn from (a number key holding something else, a malformed item).
class AssistantBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True only for a state whose "visible" is exactly true.
bool assistantStateVisible(const uiengine::EncodableMap& state);

// The map the chrome draws: the state with every placement entry laid over it, and, when a channel
// call failed (`failure` set), the phase forced to "error" with the failure's text.
uiengine::EncodableMap mergeAssistantState(const uiengine::EncodableMap& state, const uiengine::EncodableMap& placement,
                                           const std::optional<QString>& failure);

// "phase" as text, "armed" when absent or not text.
QString assistantPhase(const uiengine::EncodableMap& state);
// "inputMode" is "typing" and the phase is "armed".
bool assistantTyping(const uiengine::EncodableMap& state);

enum class AssistantPanelKind { none, composer, reply, activity };

// The panel shown beside the dock, first match wins: composer, open reply, activity, none.
AssistantPanelKind assistantPanelKind(const uiengine::EncodableMap& state, bool expanded);

// `expanded` for a chrome made for `state`, and after a new state replaced `previous`: a new or
// paged reply opens, a republished reply keeps what the user chose, any other phase closes it.
bool assistantInitialExpanded(const uiengine::EncodableMap& state);
bool assistantNextExpanded(const uiengine::EncodableMap& previous, const uiengine::EncodableMap& next, bool expanded);

// The chrome's size rules.
struct AssistantLayout {
    double contentWidth = kAssistantDockWidth;  // W
    double heightLimit = kAssistantDefaultMaxHeight;  // H
    bool panelAbove = false;
    bool dockOnLeft = false;
    // Room kept between the dock and the card beyond kAssistantGap (the card lies past a window's
    // title there).
    double cardGap = 0;

    // What "present" carries for a measured column height: W + 12 wide, min(h + 12, H) high.
    QSizeF reportedSize(double columnHeight) const;
    // The scrolling viewport's height: min(h, H - 12).
    double viewportHeight(double columnHeight) const;
};
// Throws AssistantBuildError when "cardWidth" or "maxHeight" is present but not a number.
AssistantLayout assistantLayout(const uiengine::EncodableMap& state, AssistantPanelKind panel);

// The action of the microphone control and the orb: "send" while recording, else "voice".
QString assistantVoiceAction(const QString& phase);

// The dock's options control.
struct AssistantDockOptions {
    QString label;
    QString icon;  // "options", "open" or "collapse"
    bool togglesExpanded = false;  // otherwise it sends "contextMenu"
};
AssistantDockOptions assistantDockOptions(const uiengine::EncodableMap& state, bool expanded);

// What the activity card shows.
struct AssistantActivity {
    enum class Kind { thinking, listening, error };
    Kind kind = Kind::thinking;
    QString text;  // the raw headline (thinking), the listening line (or the notice), or the error text
    // A request that could not go can be sent again from the error card.
    bool canRetry = false;
};
AssistantActivity assistantActivity(const uiengine::EncodableMap& state);

// What the composer shows under its field: why the request could not go and what happens to it,
// and whether Retry is offered.
struct AssistantComposerNotice {
    QString text;
    bool canRetry = false;
};
AssistantComposerNotice assistantComposerNotice(const uiengine::EncodableMap& state);

// ---- reply card ----

struct AssistantReplyModel {
    int64_t index = 0;
    int64_t count = 1;
    QString shown;  // "displayReply", else "reply"
    QString reply;  // copied by the copy button
    bool actionsEnabled = false;
    bool canUndo = false;
    // The reply's changes were undone.
    bool undone = false;
    uiengine::EncodableList items;

    // "i+1/n", or empty below two replies.
    QString pagerText() const;
    bool hasPager() const { return count > 1; }
    bool previousEnabled() const { return index >= 1; }
    bool nextEnabled() const { return index + 1 < count; }
};
AssistantReplyModel assistantReplyModel(const uiengine::EncodableMap& state);

// ---- entity cards ----

struct EntityVerb {
    QString label;
    QString op;
    std::optional<uiengine::EncodableMap> body;
};

struct EntityItem {
    QString kind;
    QString id;
    QString title;
    QString detail;
    bool done = false;
    bool doing = false;
    std::optional<QString> op;  // a task's own operation for its leading button
    std::vector<EntityVerb> verbs;

    // kind, a colon, id: keys the card across pushes.
    QString key() const { return kind + QLatin1Char(':') + id; }
    bool isTask() const { return kind == QLatin1String("task"); }
    bool isReminder() const { return kind == QLatin1String("reminder"); }
    bool isEvent() const { return kind == QLatin1String("event"); }
};
// Verbs default to Doing (open tasks) or Delete (done or in-progress tasks), none for other kinds.
// Throws AssistantBuildError when "verbs" holds something that is not a map or a verb without a text
// "label".
EntityItem readEntityItem(const uiengine::EncodableMap& item);
// The same for a list element that may not even be a map.
EntityItem readEntityItem(const uiengine::EncodableValue& item);

inline const QString kDeleteOp = QStringLiteral("delete");

struct EntityLeading {
    enum class Look { taskOpen, taskDoing, taskDone, reminder, reminderDone, event, document };
    Look look = Look::document;
    QString label;
    QString op;
    bool enabled = false;
};
EntityLeading entityLeading(const EntityItem& item, bool actionsEnabled);

// The extra fields of a "workspace" action: kind, id, op, and body when there is one.
uiengine::EncodableMap workspaceActionFields(const EntityItem& item, const QString& op,
                                             const std::optional<uiengine::EncodableMap>& body);

}  // namespace tamvo
