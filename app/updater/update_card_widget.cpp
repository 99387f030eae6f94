#include "updater/update_card_widget.h"

#include "theme/canvas.h"
#include "widgets/desk/desk_card.h"
#include "widgets/desk/details_section.h"
#include "widgets/desk/primary_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QLabel* textLine(QWidget* parent, const char* name, QRgb colour, int size, int weight = 400) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    Canvas::sansFont({.color = QColor::fromRgba(colour), .fontSize = static_cast<qreal>(size), .fontWeight = weight}).applyTo(*label);
    return label;
}

void setLine(QLabel* label, const std::optional<QString>& text) {
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value() && !text->isEmpty());
}

}  // namespace

UpdateCardWidget::UpdateCardWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updateCard"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _title = textLine(content, "updateCardTitle", Canvas::ink, 15, 600);
    _versions = textLine(content, "updateCardVersions", Canvas::ink, 13);
    _notice = textLine(content, "updateCardNotice", Canvas::danger, 13);
    _body = textLine(content, "updateCardBody", Canvas::muted, 13);
    _status = textLine(content, "updateCardStatus", Canvas::ink, 13);
    _failure = textLine(content, "updateCardFailure", Canvas::danger, 13);
    _message = textLine(content, "updateCardMessage", Canvas::danger, 13);
    _details = new DetailsSection(QStringLiteral("updateCardDetails"), content);
    _progress = new QProgressBar(content);
    _progress->setObjectName(QStringLiteral("updateCardProgress"));
    _progress->setTextVisible(false);
    _progress->setFixedHeight(6);
    for (QWidget* w : {static_cast<QWidget*>(_title.data()), static_cast<QWidget*>(_versions.data()),
                       static_cast<QWidget*>(_notice.data()), static_cast<QWidget*>(_body.data()),
                       static_cast<QWidget*>(_status.data()), static_cast<QWidget*>(_failure.data()),
                       static_cast<QWidget*>(_message.data()), static_cast<QWidget*>(_progress.data()),
                       static_cast<QWidget*>(_details.data())})
        column->addWidget(w);
    _buttonRow = new QHBoxLayout();
    _buttonRow->setSpacing(8);
    column->addLayout(_buttonRow);
    _card = new DeskCard(content, QMargins(18, 16, 18, 16), false, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_card);
}

void UpdateCardWidget::show(const UpdateCardModel& model) {
    _model = model;
    _title->setText(model.title);
    setLine(_versions, model.versions);
    setLine(_notice, model.notice);
    setLine(_body, model.body.isEmpty() ? std::nullopt : std::optional<QString>(model.body));
    setLine(_status, model.status);
    setLine(_failure, model.failure);
    setLine(_message, model.message);
    _details->setText(model.details);
    _details->setVisible(!model.details.isEmpty());
    _progress->setVisible(model.progress != UpdateCardModel::Progress::none);
    if (model.progress == UpdateCardModel::Progress::running) {
        _progress->setRange(0, 0);
    } else {
        _progress->setRange(0, 1000);
        _progress->setValue(static_cast<int>(model.fraction * 1000));
    }
    for (QWidget* button : std::as_const(_buttons)) button->deleteLater();
    _buttons.clear();
    while (QLayoutItem* item = _buttonRow->takeAt(0)) {
        if (item->widget()) item->widget()->hide();
        delete item;
    }
    for (const UpdateButton& entry : model.buttons) {
        auto* button = new PrimaryButton(entry.label, entry.secondary, QIcon(), this);
        button->setObjectName(QStringLiteral("updateButton"));
        button->setAccessibleName(entry.label);
        button->setEnabled(entry.enabled && entry.action != UpdateAction::none);
        // A label is never cut: the card grows to hold its buttons.
        button->setMinimumWidth(button->sizeHint().width());
        const UpdateAction action = entry.action;
        connect(button, &PrimaryButton::clicked, this, [this, action] { emit actionRequested(action); });
        _buttonRow->addWidget(button);
        _buttons << button;
    }
    _buttonRow->addStretch();
}

}  // namespace tamvo
