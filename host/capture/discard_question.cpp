#include "discard_question.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace tamvo {

QString discardLengthText(int64_t seconds) {
    const int64_t minutes = seconds / 60;
    const int64_t rest = seconds % 60;
    return minutes > 0 ? QStringLiteral("%1 min %2 s").arg(minutes).arg(rest) : QStringLiteral("%1 s").arg(rest);
}

void askToDiscard(const QString& title, const QString& text, const QString& keepLabel, std::function<void(bool discard)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, title, text);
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

QString spokenRequestDiscardQuestionText(int64_t seconds) {
    return QStringLiteral("Discard what you asked Tamvo (%1 of speech)? It has not reached the server yet. Kept, it is "
                          "sent once the server answers.")
        .arg(discardLengthText(seconds));
}

void askToDiscardSpokenRequest(int64_t seconds, std::function<void(bool discard)> answer) {
    askToDiscard(QStringLiteral("Discard request?"), spokenRequestDiscardQuestionText(seconds), QStringLiteral("Keep"), std::move(answer));
}

}  // namespace tamvo
