#include "panels/capture_state.h"

#include <algorithm>
#include <cmath>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

// A string key, or none when absent or of another kind.
std::optional<QString> captureOptionalString(const EncodableMap& state, const QString& key) {
    const EncodableValue* value = state.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

std::optional<int64_t> captureOptionalInt(const EncodableMap& state, const QString& key) {
    const EncodableValue* value = state.find(key);
    if (!value || !value->isInt()) return std::nullopt;
    return value->toInt();
}

// A level: any number, held within 0..1; absent, mistyped or not finite reads as 0.
double captureLevel(const EncodableMap& state, const QString& key) {
    const double level = state.getNumber(key, 0.0);
    if (!std::isfinite(level)) return 0;
    return std::clamp(level, 0.0, 1.0);
}

QString upperFirst(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

}  // namespace

QSizeF capturePaddedSize(QSizeF content) {
    const double padding = 2 * kCapturePanelPadding;
    return QSizeF(std::clamp(content.width() + padding, 0.0, kCapturePanelMaxExtent),
                  std::clamp(content.height() + padding, 0.0, kCapturePanelMaxExtent));
}

QSizeF captureReportedSize(const QString& kind, QSizeF measured) {
    if (kind == QLatin1String("refine")) return measured;
    return QSizeF(std::ceil(std::clamp(measured.width(), 0.0, kCapturePanelMaxExtent)),
                  std::ceil(std::clamp(measured.height(), 0.0, kCapturePanelMaxExtent)));
}

bool captureStateVisible(const EncodableMap& state) {
    const EncodableValue* visible = state.find(QStringLiteral("visible"));
    return visible && visible->isBool() && visible->toBool();
}

// ---- dictate ----

const QStringList& dictateLoadingWords() {
    static const QStringList words{
        QStringLiteral("Dictating"),  QStringLiteral("Transcribing"), QStringLiteral("Cleaning"),
        QStringLiteral("Formatting"), QStringLiteral("Polishing"),    QStringLiteral("Refining"),
        QStringLiteral("Drafting"),   QStringLiteral("Structuring"),  QStringLiteral("Punctuating"),
        QStringLiteral("Synthesizing")};
    return words;
}

DictateView dictateView(const EncodableMap& state) {
    DictateView view;
    view.phase = state.getString(QStringLiteral("phase"), QStringLiteral("recording"));
    const bool recording = view.phase == QLatin1String("recording");
    view.holding = recording && state.getBool(QStringLiteral("hold"));
    view.latched = recording && !view.holding && state.getBool(QStringLiteral("latch"));
    view.selections = state.getInt(QStringLiteral("selectionCount"), 0);
    // "TALK" stands in only for a missing label: an empty one shows nothing.
    view.labelText = state.getString(QStringLiteral("label"), QStringLiteral("TALK")).toUpper();
    if (view.holding) {
        view.badge = QStringLiteral("HOLD");
    } else if (view.latched) {
        view.badge = QString::number(state.getInt(QStringLiteral("latchIndex"), 1)) + u'/' +
                     QString::number(state.getInt(QStringLiteral("latchCount"), 1));
    }
    if (view.selections > 0) view.selectionText = QStringLiteral("SEL · ") + QString::number(view.selections);
    view.message = state.getString(QStringLiteral("message"));
    view.retry = state.getBool(QStringLiteral("retry"));
    view.heldText = state.getString(QStringLiteral("text"));
    view.copy = state.getBool(QStringLiteral("copy"));
    view.pasteHere = state.getBool(QStringLiteral("pasteHere"));
    view.mainAreaLabel = recording ? QStringLiteral("Send dictation") : QStringLiteral("Dictation status");
    return view;
}

// ---- refine ----

RefineView refineView(const EncodableMap& state) {
    RefineView view;
    view.session = captureOptionalInt(state, QStringLiteral("session"));
    view.text = state.getString(QStringLiteral("text"));
    view.working = state.getBool(QStringLiteral("working"));
    view.error = state.getString(QStringLiteral("error"));
    view.mode = state.getString(QStringLiteral("mode"), QStringLiteral("Refine"));
    view.action = captureOptionalString(state, QStringLiteral("action"));
    for (const EncodableValue& entry : state.getList(QStringLiteral("modes"))) {
        // An entry without a text id cannot be sent back; it is left out.
        if (!entry.isMap()) continue;
        const std::optional<QString> id = captureOptionalString(entry.toMap(), QStringLiteral("id"));
        if (!id || id->isEmpty()) continue;
        view.modes.push_back({*id, entry.toMap().getString(QStringLiteral("label"), *id)});
    }
    if (view.failed()) {
        view.statusWord = QStringLiteral("FAILED");
        view.statusDot = CaptureStatusDot::red;
    } else if (view.working) {
        view.statusWord = QStringLiteral("WRITING");
        view.statusDot = CaptureStatusDot::accent;
    } else if (!view.text.isEmpty()) {
        view.statusWord = QStringLiteral("READY");
        view.statusDot = CaptureStatusDot::green;
    } else {
        view.statusWord = QStringLiteral("IDLE");
        view.statusDot = CaptureStatusDot::green;
    }
    return view;
}

const QStringList& refineQuickModes() {
    static const QStringList modes{QStringLiteral("refine"), QStringLiteral("email"), QStringLiteral("reply")};
    return modes;
}

QString refineQuickLabel(const QString& id) { return upperFirst(id); }

Qt::LayoutDirection captureDirection(const QString& text) {
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if ((unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z')) return Qt::LeftToRight;
        if (unit >= 0x0590 && unit <= 0x08FF) return Qt::RightToLeft;
    }
    return Qt::LeftToRight;
}

// ---- meeting ----

const std::vector<MeetingChoice>& meetingTypeChoices() {
    static const std::vector<MeetingChoice> table{{QStringLiteral("general"), QStringLiteral("General")},
                                                  {QStringLiteral("standup"), QStringLiteral("Standup")},
                                                  {QStringLiteral("client_call"), QStringLiteral("Client")},
                                                  {QStringLiteral("brainstorming"), QStringLiteral("Brainstorm")}};
    return table;
}

const std::vector<MeetingChoice>& summaryLanguageChoices() {
    static const std::vector<MeetingChoice> table{{QStringLiteral("same_as_meeting"), QStringLiteral("Same language")},
                                                  {QStringLiteral("en"), QStringLiteral("English")},
                                                  {QStringLiteral("ar"), QStringLiteral("Arabic")}};
    return table;
}

QString meetingChoiceName(const std::vector<MeetingChoice>& table, const std::optional<QString>& id) {
    if (table.empty()) return {};
    if (id) {
        for (const MeetingChoice& choice : table)
            if (choice.id == *id) return choice.name;
    }
    return table.front().name;
}

QString meetingElapsedText(int64_t seconds) {
    const int64_t minutes = seconds / 60;  // toward zero
    const int64_t rest = ((seconds % 60) + 60) % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
}

QString MeetingView::statusWord() const {
    if (status == QLatin1String("processing")) return QStringLiteral("WORKING");
    if (status == QLatin1String("success")) return QStringLiteral("READY");
    if (status == QLatin1String("error")) return QStringLiteral("FAILED");
    if (paused) return QStringLiteral("PAUSED");
    return QStringLiteral("MEETING");
}

QString MeetingView::secondLevelLabel() const { return systemAudio ? QStringLiteral("CALL") : QStringLiteral("MIC"); }

MeetingView meetingView(const EncodableMap& state) {
    MeetingView view;
    view.status = state.getString(QStringLiteral("status"), QStringLiteral("recording"));
    view.paused = state.getBool(QStringLiteral("paused"));
    view.seconds = state.getInt(QStringLiteral("seconds"), 0);
    view.statusText = state.getString(QStringLiteral("statusText"));
    view.micLevel = captureLevel(state, QStringLiteral("micLevel"));
    view.systemLevel = captureLevel(state, QStringLiteral("systemLevel"));
    view.systemAudio = state.getBool(QStringLiteral("systemAudio"));
    view.canRetry = view.status == QLatin1String("error") && state.getBool(QStringLiteral("canRetry"));
    view.meetingTypeName =
        meetingChoiceName(meetingTypeChoices(), captureOptionalString(state, QStringLiteral("meetingType")));
    view.summaryLanguageName =
        meetingChoiceName(summaryLanguageChoices(), captureOptionalString(state, QStringLiteral("summaryLanguage")));
    return view;
}

}  // namespace tamvo
