#include "screens/settings/settings_kit.h"

#include "api/tamvo_client_exception.h"
#include "platform/uncaught_errors.h"
#include "theme/canvas.h"
#include "widgets/desk/confirm_question.h"
#include "widgets/desk/desk_board.h"
#include "widgets/desk/desk_paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamvo {

namespace {

QCoro::Task<void> reportingFailures(QCoro::Task<void> action) {
    try {
        co_await std::move(action);
    } catch (...) {
        UncaughtErrors::report(std::current_exception());
    }
}

QLabel* mutedLabel(const QString& text, qreal size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Canvas::sansFont({.fontSize = size}).font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    return label;
}

}  // namespace

QString settingsErrorMessage(const TamvoClientException& error) {
    return error.message().value_or(QString::fromUtf8(error.what()));
}

void startSettingsAction(QCoro::Task<void> action) { reportingFailures(std::move(action)); }

SettingsPageHeader::SettingsPageHeader(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsPageHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("settingsTitle"));
    _title->setFont(Canvas::sansFont({.fontSize = 22, .fontWeight = 700}).font);
    _subtitle = mutedLabel(subtitle, 13, this);
    _subtitle->setObjectName(QStringLiteral("settingsSubtitle"));
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
}

QString SettingsPageHeader::title() const { return _title->text(); }
QString SettingsPageHeader::subtitle() const { return _subtitle->text(); }

SettingsLabel::SettingsLabel(const QString& label, const QString& hint, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto* title = new QLabel(label, this);
    title->setObjectName(QStringLiteral("settingsLabel"));
    title->setFont(Canvas::sansFont({.fontSize = 12, .fontWeight = 600}).font);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::muted)));
    column->addWidget(title);
    if (!hint.isEmpty()) column->addWidget(mutedLabel(hint, 11.5, this));
}

SettingsSwitch::SettingsSwitch(bool on, QWidget* parent) : DeskSwitch(on, parent) {
    setObjectName(QStringLiteral("settingsSwitch"));
}

SettingsPrefRow::SettingsPrefRow(const QString& title, const QString& description, SettingsSwitch* trailing,
                                 QWidget* parent)
    : QWidget(parent), _switch(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    auto* texts = new QVBoxLayout;
    auto* heading = new QLabel(title, this);
    heading->setFont(Canvas::sansFont({.fontSize = 13.5, .fontWeight = 600}).font);
    texts->addWidget(heading);
    texts->addWidget(mutedLabel(description, 12, this));
    row->addLayout(texts, 1);
    trailing->setParent(this);
    if (trailing->accessibleName().isEmpty()) trailing->setAccessibleName(title);
    if (trailing->accessibleDescription().isEmpty()) trailing->setAccessibleDescription(description);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
}

QCoro::Task<bool> confirmDeleteSettingsItem(QWidget* context, QString name) {
    return askToConfirm(context, {.title = QStringLiteral("Delete “") + name + QStringLiteral("”?"),
                                  .text = QStringLiteral("This cannot be undone."),
                                  .confirm = QStringLiteral("Delete"),
                                  .name = QStringLiteral("confirmDeleteDialog"),
                                  .cancelName = QStringLiteral("confirmCancel"),
                                  .confirmName = QStringLiteral("confirmDelete")});
}

QCoro::Task<bool> confirmDeleteSettingsItemOver(QPointer<QWidget> context, QString name) {
    if (!context) co_return false;
    QWidget* parent = context;
    const bool confirmed = co_await confirmDeleteSettingsItem(parent, name);
    co_return confirmed;
}

QVBoxLayout* settingsScrollColumn(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(8, 8, 8, 8);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    return column;
}

QVBoxLayout* renewSettingsContent(QPointer<QWidget>& content, QWidget* parent) {
    deskboard::retire(content);
    content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

}  // namespace tamvo
