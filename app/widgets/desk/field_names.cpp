#include "widgets/desk/field_names.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tamvo {

namespace {

QString placeholderOf(QObject* object) {
    if (auto* line = qobject_cast<QLineEdit*>(object)) return line->placeholderText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) return plain->placeholderText();
    if (auto* rich = qobject_cast<QTextEdit*>(object)) return rich->placeholderText();
    return {};
}

// "Search reminders..." reads as "Search reminders".
QString nameFrom(QString placeholder) {
    placeholder = placeholder.trimmed();
    while (placeholder.endsWith(QLatin1Char('.')) || placeholder.endsWith(QChar(0x2026)))
        placeholder.chop(1);
    return placeholder.trimmed();
}

}  // namespace

void FieldNames::installForApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<FieldNames*>(QString(), Qt::FindDirectChildrenOnly)) return;
    app->installEventFilter(new FieldNames(app));
}

bool FieldNames::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->accessibleName().isEmpty()) return false;
    const QString name = nameFrom(placeholderOf(watched));
    if (!name.isEmpty()) widget->setAccessibleName(name);
    return false;
}

}  // namespace tamvo
