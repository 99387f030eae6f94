#include "meeting_discard_question.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace tamvo {

QString meetingDiscardQuestionText(int64_t seconds) {
    const int64_t minutes = seconds / 60;
    const int64_t rest = seconds % 60;
    const QString length = minutes > 0 ? QStringLiteral("%1 min %2 s").arg(minutes).arg(rest)
                                       : QStringLiteral("%1 s").arg(rest);
    return QStringLiteral("Discard the meeting recorded so far (%1)? It will not be summarised.").arg(length);
}

void askToDiscardMeeting(int64_t seconds, std::function<void(bool discard)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Discard meeting?"),
                                meetingDiscardQuestionText(seconds));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("Keep recording"), QMessageBox::RejectRole);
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
}

}  // namespace tamvo
