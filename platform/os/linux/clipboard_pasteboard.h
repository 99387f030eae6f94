#pragma once

#include "os/pasteboard.h"

namespace tamvo::os {

// The desktop clipboard through Qt (the CLIPBOARD selection on X11). It holds one item; items()
// gives every representation its owner offers (the selection protocol's own targets aside) and
// writeItems() offers them all again. The change count grows with QClipboard::dataChanged, for
// our writes and for other applications' alike.
class ClipboardPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    ClipboardPasteboard();

    qint64 changeCount() const override { return _changeCount; }
    QList<PasteboardItem> items() const override;
    qint64 clearContents() override;
    bool writeItems(const QList<PasteboardItem>& items) override;
    bool setString(const QString& text) override;
    std::optional<QString> string() const override;
    bool setPrimarySelectionString(const QString& text) override;
    std::optional<QString> primarySelectionString() const override;

private:
    qint64 _changeCount = 0;
};

}  // namespace tamvo::os
