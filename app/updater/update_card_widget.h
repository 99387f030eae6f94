#pragma once

#include "updater/update_surfaces.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

class QHBoxLayout;

namespace tamvo {

class DeskCard;
class DetailsSection;

// Draws one UpdateCardModel in a card: title, versions, notice, body, status, failure and message
// lines, the download bar and the buttons. A pressed button emits actionRequested.
class UpdateCardWidget : public QWidget {
    Q_OBJECT
public:
    explicit UpdateCardWidget(QWidget* parent = nullptr);

    void show(const UpdateCardModel& model);
    const UpdateCardModel& model() const { return _model; }
    QLabel* titleLabel() const { return _title; }
    QProgressBar* progressBar() const { return _progress; }
    // The buttons in their order.
    QList<QWidget*> buttons() const { return _buttons; }

signals:
    void actionRequested(UpdateAction action);

private:
    UpdateCardModel _model;
    QPointer<DeskCard> _card;
    QPointer<QLabel> _title;
    QPointer<QLabel> _versions;
    QPointer<QLabel> _notice;
    QPointer<QLabel> _body;
    QPointer<QLabel> _status;
    QPointer<QLabel> _failure;
    QPointer<DetailsSection> _details;
    QPointer<QLabel> _message;
    QPointer<QProgressBar> _progress;
    QHBoxLayout* _buttonRow = nullptr;
    QList<QWidget*> _buttons;
};

}  // namespace tamvo
