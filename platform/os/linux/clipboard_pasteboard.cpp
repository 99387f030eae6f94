#include "os/linux/clipboard_pasteboard.h"

#include "os/linux/x11_selection_reader.h"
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

bool ClipboardPasteboard::heldHere(bool primary) const {
    xcb_connection_t* connection = toolkitX11Connection();
    return !connection || x11OwnsSelection(connection, primary ? QByteArrayLiteral("PRIMARY") : QByteArrayLiteral("CLIPBOARD"));
}

X11SelectionReader& ClipboardPasteboard::reader() {
    if (!_reader) _reader = std::make_unique<X11SelectionReader>();
    return *_reader;
}

QCoro::Task<std::optional<QList<PasteboardItem>>> ClipboardPasteboard::readItems(Millis deadline) {
    // The X11 clipboard holds one item; every type its owner offers is one of its representations,
    // a password manager's "x-kde-passwordManagerHint" among them, so that callers can tell secrets.
    PasteboardItem item;
    if (heldHere(false)) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data || data->formats().isEmpty()) co_return QList<PasteboardItem>{};
        for (const QString& type : data->formats()) {
            if (isRepresentation(type)) item.entries.append({type, data->data(type)});
        }
        co_return QList<PasteboardItem>{item};
    }
    const std::optional<QList<PasteboardEntry>> entries = co_await reader().readAll(X11Selection::clipboard, deadline);
    if (!entries) co_return std::nullopt;
    if (entries->isEmpty()) co_return QList<PasteboardItem>{};
    for (const PasteboardEntry& entry : *entries) {
        if (isRepresentation(entry.type)) item.entries.append(entry);
    }
    co_return QList<PasteboardItem>{item};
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

QCoro::Task<PasteboardTextRead> ClipboardPasteboard::readPrimarySelection(Millis deadline) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) co_return PasteboardTextRead{true, std::nullopt};
    if (heldHere(true)) {
        const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
        if (!data || !data->hasText()) co_return PasteboardTextRead{true, std::nullopt};
        co_return PasteboardTextRead{true, data->text()};
    }
    co_return co_await reader().readText(X11Selection::primary, deadline);
}

QCoro::Task<PasteboardTextRead> ClipboardPasteboard::readString(Millis deadline) {
    if (heldHere(false)) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data) co_return PasteboardTextRead{true, std::nullopt};
        if (data->hasText()) co_return PasteboardTextRead{true, data->text()};
        if (data->hasFormat(plainTextType)) co_return PasteboardTextRead{true, QString::fromUtf8(data->data(plainTextType))};
        co_return PasteboardTextRead{true, std::nullopt};
    }
    co_return co_await reader().readText(X11Selection::clipboard, deadline);
}

}  // namespace tamvo::os
