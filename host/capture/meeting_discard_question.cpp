#include "meeting_discard_question.h"

#include "discard_question.h"

namespace tamvo {

QString meetingDiscardQuestionText(int64_t seconds) {
    return QStringLiteral("Discard the meeting recorded so far (%1)? It will not be summarised.").arg(discardLengthText(seconds));
}

QString keptMeetingDiscardQuestionText(int64_t seconds) {
    return QStringLiteral("Discard the meeting (%1)? It has not reached the server yet and will not be summarised. "
                          "Kept, it is sent once the server answers.")
        .arg(discardLengthText(seconds));
}

void askToDiscardMeeting(int64_t seconds, std::function<void(bool discard)> answer) {
    askToDiscard(QStringLiteral("Discard meeting?"), meetingDiscardQuestionText(seconds), QStringLiteral("Keep recording"), std::move(answer));
}

void askToDiscardKeptMeeting(int64_t seconds, std::function<void(bool discard)> answer) {
    askToDiscard(QStringLiteral("Discard meeting?"), keptMeetingDiscardQuestionText(seconds), QStringLiteral("Keep"), std::move(answer));
}

}  // namespace tamvo
