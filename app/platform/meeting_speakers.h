#pragma once

#include <QHash>
#include <QString>

#include <vector>

namespace tamvo {

struct DiarizedSegment;

// "speaker_3" for "Speaker-3", "speaker_1" for "B".
QString normalizeMeetingSpeakerId(const QString& speaker);
// The segment's source ("unknown" when blank), ":" and its normalised speaker id.
QString meetingSpeakerKey(const DiarizedSegment& segment);
// Speaker key to the name the transcript shows: the user's microphone voice is "You", everyone
// else "Speaker 2", "Speaker 3", … in order of appearance, other microphone voices first.
QHash<QString, QString> meetingSpeakerDisplayMap(const std::vector<DiarizedSegment>& segments);
QString meetingSpeakerDisplayName(const DiarizedSegment& segment, const QHash<QString, QString>& displayMap);

}  // namespace tamvo
