#include "screens/notes/note_screen_parts.h"

#include "api/tamvo_client_exception.h"

#include <QLayout>
#include <QWidget>

namespace tamvo::note_screens {

QString orUntitled(const QString& title) { return title.isEmpty() ? QStringLiteral("Untitled") : title; }

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

QString failureText(const std::exception& e) {
    if (const auto* client = dynamic_cast<const TamvoClientException*>(&e))
        if (client->message()) return *client->message();
    return QString::fromUtf8(e.what());
}

}  // namespace tamvo::note_screens
