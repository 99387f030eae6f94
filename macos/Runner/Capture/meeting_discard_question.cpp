#include "meeting_discard_question.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace tamvo {

namespace {

QString lengthText(int64_t seconds) {
    const int64_t minutes = seconds / 60;
    const int64_t rest = seconds % 60;
    return minutes > 0 ? QStringLiteral("%1 min %2 s").arg(minutes).arg(rest) : QStringLiteral("%1 s").arg(rest);
}

// The question in a window of its own; the keyboard starts on the button that keeps.
void ask(const QString& text, const QString& keepLabel, std::function<void(bool discard)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Discard meeting?"), text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(keepLabel, QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
    QObject::connect(box, &QMessageBox::finished, box, [box, discard, once](int) {
        const bool discarded = box->clickedButton() == discard;
        if (*once) {
            const auto run = std::move(*once);
            *once = nullptr;
            run(discarded);
        }
    });
    box->show();
    box->raise();
    box->activateWindow();
    keep->setFocus();
}

}  // namespace

QString meetingDiscardQuestionText(int64_t seconds) {
    return QStringLiteral("Discard the meeting recorded so far (%1)? It will not be summarised.").arg(lengthText(seconds));
}

QString keptMeetingDiscardQuestionText(int64_t seconds) {
    return QStringLiteral("Discard the meeting (%1)? It has not reached the server yet and will not be summarised. "
                          "Kept, it is sent once the server answers.")
        .arg(lengthText(seconds));
}

void askToDiscardMeeting(int64_t seconds, std::function<void(bool discard)> answer) {
    ask(meetingDiscardQuestionText(seconds), QStringLiteral("Keep recording"), std::move(answer));
}

void askToDiscardKeptMeeting(int64_t seconds, std::function<void(bool discard)> answer) {
    ask(keptMeetingDiscardQuestionText(seconds), QStringLiteral("Keep"), std::move(answer));
}

}  // namespace tamvo
