#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamvo {

// One speaker turn of a meeting transcript.
struct DiarizedSegment {
    double start = 0;  // seconds from the beginning
    double end = 0;
    QString speaker;
    QString text;
    QString source;  // the recording the turn came from, e.g. "mic"
    QString displayName;

    static DiarizedSegment fromJson(const nlohmann::ordered_json& json);
};

// A recorded meeting; every shape the backend sends its summary and transcript in is folded into
// these flat fields.
struct MeetingItem {
    QString id;
    QString title;
    QString status = QStringLiteral("ready");
    QString meetingType = QStringLiteral("general");
    int64_t durationSeconds = 0;
    QString summary;
    QString rawMarkdown;
    QStringList actionItems;
    QStringList keyTakeaways;
    QStringList decisions;
    QString transcript;
    std::vector<DiarizedSegment> segments;
    std::optional<QString> noteId;
    std::optional<QString> pageId;  // always equal to noteId
    QString summaryLanguage = QStringLiteral("same_as_meeting");
    QString createdAt;
    QString errorMessage;

    static MeetingItem fromJson(const nlohmann::ordered_json& json);
};

}  // namespace tamvo
