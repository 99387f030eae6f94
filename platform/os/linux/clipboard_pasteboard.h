#pragma once

#include "clock/clock.h"
#include "os/pasteboard.h"

#include <memory>

namespace tamvo::os {

class X11SelectionClock;

// The desktop clipboard through Qt (the CLIPBOARD selection on X11). It holds one item; items()
// gives every representation its owner offers (the selection protocol's own targets aside) and
// writeItems() offers them all again. The change count grows with QClipboard::dataChanged, for
// our writes and for other applications' alike. On X11 a write counts only when the server names
// this process the selection's owner afterwards; nothing is read back from another application.
class ClipboardPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    ClipboardPasteboard();
    ~ClipboardPasteboard() override;

    qint64 changeCount() const override { return _changeCount; }
    QList<PasteboardItem> items() const override;
    qint64 clearContents() override;
    bool writeItems(const QList<PasteboardItem>& items) override;
    bool setString(const QString& text) override;
    std::optional<QString> string() const override;
    bool setPrimarySelectionString(const QString& text) override;
    std::optional<QString> primarySelectionString() const override;
    QCoro::Task<void> catchUpWithWindowSystem() override;

    // How long the window system may take to tell its time.
    static constexpr Millis timeDeadline{500};

private:
    // Whether this process holds the selection after its write of `expectedText` (empty: any);
    // `primary` chooses PRIMARY over CLIPBOARD.
    bool holds(bool primary, const QString& expectedText) const;

    qint64 _changeCount = 0;
    std::unique_ptr<X11SelectionClock> _selectionClock;
};

}  // namespace tamvo::os
