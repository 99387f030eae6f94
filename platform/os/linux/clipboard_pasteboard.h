#pragma once

#include "clock/clock.h"
#include "os/pasteboard.h"

#include <memory>

namespace tamvo::os {

class X11SelectionClock;
class X11SelectionReader;

// The desktop clipboard through Qt (the CLIPBOARD selection on X11). It holds one item; items()
// gives every representation its owner offers (the selection protocol's own targets aside) and
// writeItems() offers them all again. The change count grows with QClipboard::dataChanged, for
// our writes and for other applications' alike. On X11 a write counts only when the server names
// this process the selection's owner afterwards; nothing is read back from another application
// on the toolkit's connection: another application's contents come through an X11SelectionReader,
// on a thread and a connection of its own, by a deadline.
class ClipboardPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    ClipboardPasteboard();
    ~ClipboardPasteboard() override;

    qint64 changeCount() const override { return _changeCount; }
    QCoro::Task<std::optional<QList<PasteboardItem>>> readItems(Millis deadline) override;
    qint64 clearContents() override;
    bool writeItems(const QList<PasteboardItem>& items) override;
    bool setString(const QString& text) override;
    QCoro::Task<PasteboardTextRead> readString(Millis deadline) override;
    bool setPrimarySelectionString(const QString& text) override;
    QCoro::Task<PasteboardTextRead> readPrimarySelection(Millis deadline) override;
    QCoro::Task<void> catchUpWithWindowSystem() override;

    // How long the window system may take to tell its time.
    static constexpr Millis timeDeadline{500};

private:
    // Whether this process holds the selection after its write of `expectedText` (empty: any);
    // `primary` chooses PRIMARY over CLIPBOARD.
    bool holds(bool primary, const QString& expectedText) const;
    // Whether the toolkit has the selection's contents at hand: off X11, and while this process
    // holds it. Another application's contents are read on the reader's own connection instead,
    // never through the toolkit, which would wait for that application on this thread.
    bool heldHere(bool primary) const;
    X11SelectionReader& reader();

    qint64 _changeCount = 0;
    std::unique_ptr<X11SelectionClock> _selectionClock;
    std::unique_ptr<X11SelectionReader> _reader;
};

}  // namespace tamvo::os
