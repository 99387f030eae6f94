#pragma once

#include "clock/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tamvo::os {

// One representation of a clipboard item: a type name (a MIME type on Linux) and its bytes.
struct PasteboardEntry {
    QString type;
    QByteArray data;
    bool operator==(const PasteboardEntry&) const = default;
};

// One clipboard item with its representations in the order the owner offered them.
struct PasteboardItem {
    QList<PasteboardEntry> entries;
    bool operator==(const PasteboardItem&) const = default;
};

// What a read of text that another application may hold came to. That application answers when
// it likes: a read waits for it at most a deadline.
struct PasteboardTextRead {
    // False when the holder did not answer in time: nothing is known of the text then.
    bool answered = false;
    std::optional<QString> text;
    bool operator==(const PasteboardTextRead&) const = default;
};

// The general clipboard. The change count grows with every change of the contents, by us or by
// any other application, so callers can tell whether someone wrote since they last looked.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    // The representation that plain-text reads and writes use.
    static const QString plainTextType;
    // The type a password manager adds to an item it marks secret; such items are never copied
    // into snapshots.
    static const QString passwordManagerHintType;

    ~Pasteboard() override;

    virtual qint64 changeCount() const = 0;
    // Every item with every representation that could be read; an item none of whose
    // representations could be read is kept with no entries. The application that holds the
    // clipboard answers when it likes: nothing when it did not within `deadline`.
    virtual QCoro::Task<std::optional<QList<PasteboardItem>>> readItems(Millis deadline) = 0;
    // Empties the clipboard and answers the new change count.
    virtual qint64 clearContents() = 0;
    // Replaces the contents with `items` in one step; false when the clipboard refused them.
    virtual bool writeItems(const QList<PasteboardItem>& items) = 0;
    // Replaces the contents with one plain-text item; false when the clipboard refused it.
    virtual bool setString(const QString& text) = 0;
    // The plain-text contents, when there are any, read within `deadline`.
    virtual QCoro::Task<PasteboardTextRead> readString(Millis deadline) = 0;
    // Makes `text` the primary selection as well, where the platform has one (X11's PRIMARY,
    // which some terminals paste instead of the clipboard); false where it has none. The
    // clipboard and its change count are not touched.
    virtual bool setPrimarySelectionString(const QString& text);
    // The text of the primary selection (what is selected now in any application, X11's PRIMARY),
    // where the platform has one and its owner offers text, read within `deadline`. Answered with
    // no text where the platform has none.
    virtual QCoro::Task<PasteboardTextRead> readPrimarySelection(Millis deadline);
    // Makes the writes that follow take the clipboard and the primary selection as of now, also
    // where another application took them since this process last heard from the window system
    // (X11 refuses a take dated before the last one). Awaited before writes that a paste key
    // follows. Default: nothing to do.
    virtual QCoro::Task<void> catchUpWithWindowSystem();

signals:
    // The contents changed; changeCount() already holds the new value.
    void changed();
};

// Whether the application with this identifier (as the workspace names it) pastes the primary
// selection with Shift+Insert and has no clipboard paste keystroke: the xterm family of terminals
// and the editors of the Athena text widget (xedit), where Ctrl+V scrolls. The other terminals
// take the clipboard with the platform's terminal paste keystroke; Tk takes Ctrl+V.
bool pastesPrimarySelection(const QString& applicationIdentifier);

}  // namespace tamvo::os
