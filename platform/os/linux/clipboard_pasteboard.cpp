#include "os/linux/clipboard_pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tamvo::os {

ClipboardPasteboard::ClipboardPasteboard() {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        ++_changeCount;
        emit changed();
    });
}

QList<PasteboardItem> ClipboardPasteboard::items() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->formats().isEmpty()) return {};
    PasteboardItem item;
    for (const QString& type : data->formats()) item.entries.append({type, data->data(type)});
    return {item};
}

qint64 ClipboardPasteboard::clearContents() {
    QGuiApplication::clipboard()->clear();
    return _changeCount;
}

bool ClipboardPasteboard::writeItems(const QList<PasteboardItem>& items) {
    // The X11 clipboard holds one item; its representations are the item's MIME types.
    auto data = std::make_unique<QMimeData>();
    if (!items.isEmpty()) {
        for (const PasteboardEntry& entry : items.front().entries) data->setData(entry.type, entry.data);
    }
    QGuiApplication::clipboard()->setMimeData(data.release());
    return true;
}

bool ClipboardPasteboard::setString(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    return QGuiApplication::clipboard()->text() == text;
}

std::optional<QString> ClipboardPasteboard::string() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

}  // namespace tamvo::os
