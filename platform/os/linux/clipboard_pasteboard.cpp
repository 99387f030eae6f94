#include "os/linux/clipboard_pasteboard.h"

#include "os/linux/x11_selections.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>

namespace tamvo::os {

namespace {

// Targets of the X11 selection protocol itself and Qt's private image format: an owner lists
// them beside its data, but they are not representations of the item and must not be offered
// back as such.
bool isRepresentation(const QString& type) {
    static const QSet<QString> protocol = {
        QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"),         QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),    QStringLiteral("DELETE"),           QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("application/x-qt-image"),
    };
    return !type.isEmpty() && !protocol.contains(type);
}

}  // namespace

ClipboardPasteboard::~ClipboardPasteboard() = default;

ClipboardPasteboard::ClipboardPasteboard() {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        ++_changeCount;
        emit changed();
    });
}

QList<PasteboardItem> ClipboardPasteboard::items() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return {};
    const QStringList formats = data->formats();
    if (formats.isEmpty()) return {};
    // The X11 clipboard holds one item; every type its owner offers is one of its representations,
    // a password manager's "x-kde-passwordManagerHint" among them, so that callers can tell secrets.
    PasteboardItem item;
    for (const QString& type : formats) {
        if (isRepresentation(type)) item.entries.append({type, data->data(type)});
    }
    return {item};
}

qint64 ClipboardPasteboard::clearContents() {
    QGuiApplication::clipboard()->clear();
    return _changeCount;
}

bool ClipboardPasteboard::writeItems(const QList<PasteboardItem>& items) {
    // The X11 clipboard holds one item: the first item's representations, then those of later
    // items whose types the first does not offer, so that nothing a snapshot held is dropped.
    auto data = std::make_unique<QMimeData>();
    QStringList written;
    for (const PasteboardItem& item : items) {
        for (const PasteboardEntry& entry : item.entries) {
            if (!isRepresentation(entry.type) || written.contains(entry.type)) continue;
            data->setData(entry.type, entry.data);
            written.append(entry.type);
        }
    }
    // Text written only as UTF-8 is offered as plain text too, so that the X11 text targets
    // (UTF8_STRING, STRING) serve it to every application.
    const QString plainType = QStringLiteral("text/plain");
    if (written.contains(plainTextType) && !written.contains(plainType)) data->setData(plainType, data->data(plainTextType));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data.release());
    if (toolkitX11Connection()) return holds(false, QString());
    // The clipboard refused when it does not offer what was written (another owner kept it).
    const QMimeData* now = clipboard->mimeData();
    const QStringList offered = now ? now->formats() : QStringList();
    for (const QString& type : written) {
        if (!offered.contains(type)) return false;
    }
    return true;
}

bool ClipboardPasteboard::setString(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    return holds(false, text);
}

bool ClipboardPasteboard::setPrimarySelectionString(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return false;
    clipboard->setText(text, QClipboard::Selection);
    return holds(true, text);
}

bool ClipboardPasteboard::holds(bool primary, const QString& expectedText) const {
    // The toolkit keeps what was written even when the server refused it the selection: only the
    // server tells. Asking the toolkit for the text instead would ask the other owner for it, and
    // wait for that application.
    if (xcb_connection_t* connection = toolkitX11Connection())
        return x11OwnsSelection(connection, primary ? QByteArrayLiteral("PRIMARY") : QByteArrayLiteral("CLIPBOARD"));
    return QGuiApplication::clipboard()->text(primary ? QClipboard::Selection : QClipboard::Clipboard) == expectedText;
}

QCoro::Task<void> ClipboardPasteboard::catchUpWithWindowSystem() {
    if (!toolkitX11Connection()) co_return;
    if (!_selectionClock) _selectionClock = std::make_unique<X11SelectionClock>();
    co_await _selectionClock->bringUpToDate(timeDeadline);
}

std::optional<QString> ClipboardPasteboard::primarySelectionString() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return std::nullopt;
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

std::optional<QString> ClipboardPasteboard::string() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return std::nullopt;
    if (data->hasText()) return data->text();
    if (data->hasFormat(plainTextType)) return QString::fromUtf8(data->data(plainTextType));
    return std::nullopt;
}

}  // namespace tamvo::os
