#include "api/models/meeting_models.h"

#include "api/models/json_fields.h"

namespace tamvo {

namespace {

struct SummaryParts {
    QString text;
    QString rawMarkdown;
    QStringList actionItems;
    QStringList decisions;
    QStringList keyTakeaways;
};

SummaryParts parseMeetingSummary(const nlohmann::ordered_json* value) {
    SummaryParts parts;
    if (!value) return parts;
    if (value->is_string()) {
        parts.text = jsonString(*value).trimmed();
        parts.rawMarkdown = parts.text;
        return parts;
    }
    if (value->is_object()) {
        const JsonFields f(*value, "MeetingItem.summary");
        parts.text = f.text("summary").trimmed();
        parts.rawMarkdown = f.text("rawMarkdown").trimmed();
        const QString readable = f.text("readableTranscript").trimmed();
        if (parts.text.isEmpty()) parts.text = !parts.rawMarkdown.isEmpty() ? parts.rawMarkdown : readable;
        parts.actionItems = f.textList("actionItems");
        parts.keyTakeaways = f.textList("keyTakeaways");
        // Inside the summary the newer "keyDecisions" wins; at the top level the order is reversed.
        parts.decisions = f.textList(f.firstPresent({"keyDecisions", "decisions"}));
        return parts;
    }
    parts.text = jsonTextForm(*value);
    return parts;
}

std::vector<DiarizedSegment> parseSegmentList(const nlohmann::ordered_json* value) {
    std::vector<DiarizedSegment> out;
    if (!value || !value->is_array()) return out;
    for (const nlohmann::ordered_json& element : *value) {
        if (element.is_object()) out.push_back(DiarizedSegment::fromJson(element));
    }
    return out;
}

struct TranscriptParts {
    QString text;
    std::vector<DiarizedSegment> segments;
};

TranscriptParts parseMeetingTranscript(const nlohmann::ordered_json* value) {
    TranscriptParts parts;
    if (!value) return parts;
    if (value->is_string()) {
        parts.text = jsonString(*value);
    } else if (value->is_array()) {
        parts.segments = parseSegmentList(value);
        QStringList texts;
        for (const DiarizedSegment& s : parts.segments) {
            if (!s.text.isEmpty()) texts.append(s.text);
        }
        parts.text = texts.join(QLatin1Char('\n'));
    } else {
        parts.text = jsonTextForm(*value);
    }
    return parts;
}

QString asIsoString(const nlohmann::ordered_json* value) {
    return value ? jsonTextForm(*value) : QString();
}

}  // namespace

DiarizedSegment DiarizedSegment::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "DiarizedSegment");
    DiarizedSegment s;
    s.start = f.number(f.firstPresent({"startSeconds", "start"}), 0);
    s.end = f.number(f.firstPresent({"endSeconds", "end"}), 0);
    s.speaker = f.text("speaker");
    s.text = f.text("text");
    s.source = f.text("source");
    s.displayName = f.text("displayName");
    return s;
}

MeetingItem MeetingItem::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "MeetingItem");
    const SummaryParts summary = parseMeetingSummary(f.find("summary"));
    TranscriptParts transcript = parseMeetingTranscript(f.find("transcript"));
    std::vector<DiarizedSegment> segments = parseSegmentList(f.find("segments"));
    const std::optional<QString> preview = f.optionalText("summaryPreview");

    MeetingItem m;
    m.noteId = f.optionalText(f.firstPresent({"noteId", "pageId"}));
    m.pageId = m.noteId;
    m.id = f.text("id");
    m.title = f.text("title");
    m.status = f.text("status", QStringLiteral("ready"));
    m.meetingType = f.text("meetingType", QStringLiteral("general"));
    m.durationSeconds = f.numberTruncated("durationSeconds", 0);

    m.summary = summary.text;
    if (m.summary.isEmpty()) m.summary = summary.rawMarkdown;
    if (m.summary.isEmpty() && preview) m.summary = preview->trimmed();
    m.rawMarkdown = summary.rawMarkdown;
    m.actionItems = !summary.actionItems.isEmpty() ? summary.actionItems : f.textList("actionItems");
    m.keyTakeaways = !summary.keyTakeaways.isEmpty() ? summary.keyTakeaways : f.textList("keyTakeaways");
    m.decisions = !summary.decisions.isEmpty() ? summary.decisions
                                               : f.textList(f.firstPresent({"decisions", "keyDecisions"}));

    m.transcript = std::move(transcript.text);
    m.segments = !segments.empty() ? std::move(segments) : std::move(transcript.segments);
    m.summaryLanguage = f.text("summaryLanguage", QStringLiteral("same_as_meeting"));
    m.createdAt = asIsoString(f.find("createdAt"));
    m.errorMessage = f.text("errorMessage");
    return m;
}

}  // namespace tamvo
