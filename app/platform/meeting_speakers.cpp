#include "platform/meeting_speakers.h"

#include "api/models/meeting_models.h"

#include <QRegularExpression>
#include <QStringList>

namespace tamvo {

namespace {

const QString micSource = QStringLiteral("mic");

}  // namespace

QString normalizeMeetingSpeakerId(const QString& speaker) {
    const QString t = speaker.trimmed();
    // Only ASCII digits number a speaker.
    static const QRegularExpression canonical(QRegularExpression::anchoredPattern(QStringLiteral("speaker_[0-9]+")));
    if (canonical.match(t).hasMatch()) return t;
    static const QRegularExpression numbered(QStringLiteral("speaker[_-]?([0-9]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = numbered.match(t); m.hasMatch())
        return QStringLiteral("speaker_") + m.captured(1);
    if (t.size() == 1 && t.at(0) >= u'A' && t.at(0) <= u'Z')
        return QStringLiteral("speaker_%1").arg(t.at(0).unicode() - u'A');
    return t.isEmpty() ? QStringLiteral("speaker_0") : t;
}

QString meetingSpeakerKey(const DiarizedSegment& segment) {
    const QString source = segment.source.trimmed();
    return (source.isEmpty() ? QStringLiteral("unknown") : source) + u':' + normalizeMeetingSpeakerId(segment.speaker);
}

QHash<QString, QString> meetingSpeakerDisplayMap(const std::vector<DiarizedSegment>& segments) {
    QStringList micKeys;
    QStringList otherKeys;
    for (const DiarizedSegment& s : segments) {
        const QString key = meetingSpeakerKey(s);
        if (micKeys.contains(key) || otherKeys.contains(key)) continue;
        (s.source == micSource ? micKeys : otherKeys).append(key);
    }
    QHash<QString, QString> names;
    const QString preferredUser = micSource + QStringLiteral(":speaker_0");
    if (micKeys.contains(preferredUser)) names.insert(preferredUser, QStringLiteral("You"));
    else if (!micKeys.isEmpty()) names.insert(micKeys.first(), QStringLiteral("You"));
    int next = 2;
    for (const QStringList* keys : {&micKeys, &otherKeys}) {
        for (const QString& key : *keys) {
            if (names.contains(key)) continue;
            names.insert(key, QStringLiteral("Speaker %1").arg(next++));
        }
    }
    return names;
}

QString meetingSpeakerDisplayName(const DiarizedSegment& segment, const QHash<QString, QString>& displayMap) {
    const QString own = segment.displayName.trimmed();
    if (!own.isEmpty()) return own;
    const auto mapped = displayMap.constFind(meetingSpeakerKey(segment));
    if (mapped != displayMap.constEnd()) return *mapped;
    const QString speaker = segment.speaker.trimmed();
    return speaker.isEmpty() ? QStringLiteral("Speaker 2") : speaker;
}

}  // namespace tamvo
