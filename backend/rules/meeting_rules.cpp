#include "rules/meeting_rules.h"

#include "rules/rewrite_rules.h"

#include <QRegularExpression>

namespace tamvo::backend::rules {
namespace {

QStringList wordsOf(const QString& text) { return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts); }

QString capitalisedFirst(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// A piece as a sentence: capitalised, with an end mark.
QString asSentence(QString text) {
    text = capitalisedFirst(text.trimmed());
    while (!text.isEmpty() && QStringLiteral(",;:").contains(text.back())) text.chop(1);
    if (!text.isEmpty() && !QStringLiteral(".!?…").contains(text.back())) text += u'.';
    return text;
}

// The words of `piece` around the first cue it holds: a few before it (who), the rest after it
// (what), within kMeetingItemWords; none when it holds no cue.
QString aroundCue(const QString& piece, const QStringList& cues) {
    const QStringList words = wordsOf(piece);
    const QString lower = words.join(u' ').toLower() + u' ';
    qsizetype at = -1;
    for (const QString& cue : cues) {
        const QRegularExpression re(QStringLiteral("\\b") + QRegularExpression::escape(cue) + QStringLiteral("\\b"));
        const QRegularExpressionMatch m = re.match(lower);
        if (m.hasMatch() && (at < 0 || m.capturedStart() < at)) at = m.capturedStart();
    }
    if (at < 0) return {};
    const int cueWord = static_cast<int>(lower.left(at).count(u' '));
    const int first = std::max(0, cueWord - 3);
    const int count = std::min<int>(kMeetingItemWords, static_cast<int>(words.size()) - first);
    QString item = words.mid(first, count).join(u' ');
    if (first + count < words.size()) item += QStringLiteral("…");
    return asSentence(item);
}

QStringList itemsWith(const QString& transcript, const QStringList& cues) {
    QStringList out;
    for (const QString& piece : meetingPieces(transcript)) {
        const QString item = aroundCue(piece, cues);
        if (!item.isEmpty() && !out.contains(item)) out << item;
    }
    return out;
}

}  // namespace

QStringList meetingPieces(const QString& transcript) {
    QStringList pieces;
    for (const QString& sentence : sentences(transcript)) {
        const QStringList words = wordsOf(sentence);
        if (words.size() <= kMeetingPieceWords + kMeetingPieceWords / 4) {
            pieces << sentence;
            continue;
        }
        for (qsizetype i = 0; i < words.size(); i += kMeetingPieceWords)
            pieces << asSentence(words.mid(i, kMeetingPieceWords).join(u' '));
    }
    return pieces;
}

QString meetingSummary(const QString& transcript) {
    QStringList chosen;
    qsizetype words = 0;
    for (const QString& piece : meetingPieces(transcript)) {
        const QStringList pieceWords = wordsOf(piece);
        if (chosen.isEmpty() && pieceWords.size() > kMeetingSummaryWords)
            return asSentence(pieceWords.mid(0, kMeetingSummaryWords).join(u' ') + QStringLiteral("…"));
        if (words + pieceWords.size() > kMeetingSummaryWords) break;
        chosen << piece;
        words += pieceWords.size();
    }
    return chosen.join(u' ');
}

QStringList meetingActionItems(const QString& transcript) {
    static const QStringList cues{QStringLiteral("will"),   QStringLiteral("need to"),   QStringLiteral("needs to"),
                                  QStringLiteral("todo"),   QStringLiteral("to do"),     QStringLiteral("action"),
                                  QStringLiteral("follow up"), QStringLiteral("going to")};
    return itemsWith(transcript, cues);
}

QStringList meetingDecisions(const QString& transcript) {
    static const QStringList cues{QStringLiteral("decided"), QStringLiteral("agreed"), QStringLiteral("decision")};
    return itemsWith(transcript, cues);
}

QStringList meetingTakeaways(const QString& transcript) { return meetingPieces(transcript).mid(0, 3); }

}  // namespace tamvo::backend::rules
