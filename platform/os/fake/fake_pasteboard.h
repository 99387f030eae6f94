#pragma once

#include "os/pasteboard.h"

#include <functional>

namespace tamvo::os {

// An in-memory clipboard. Every change of the contents, ours or a scripted other
// application's, bumps the change count once and emits changed().
class FakePasteboard final : public Pasteboard {
    Q_OBJECT
public:
    // One write through the interface, as the clipboard held it afterwards.
    struct Write {
        QList<PasteboardItem> items;
        qint64 changeCount = 0;
    };

    qint64 changeCount() const override;
    QList<PasteboardItem> items() const override;
    qint64 clearContents() override;
    bool writeItems(const QList<PasteboardItem>& items) override;
    bool setString(const QString& text) override;
    std::optional<QString> string() const override;
    // Recorded unless refused (refusePrimarySelection); the clipboard is not touched.
    bool setPrimarySelectionString(const QString& text) override;
    // The next `count` takes of the primary selection are refused and change nothing.
    void refusePrimarySelection(int count = 1) { _refusedPrimaryTakes = count; }
    const std::optional<QString>& primarySelection() const { return _primary; }
    std::optional<QString> primarySelectionString() const override { return _primary; }
    // Another application selects `text` (nullopt: nothing is selected anywhere).
    void simulateExternalSelection(std::optional<QString> text) { _primary = std::move(text); }

    // Another application copies `text` (or `items`).
    void simulateExternalCopy(const QString& text);
    void simulateExternalCopy(const QList<PasteboardItem>& items);
    // The next `count` writes are refused and change nothing.
    void failWrites(int count = 1);
    // Runs after every successful write through the interface (a clipboard manager, a test probe).
    void setWriteHook(std::function<void(const Write&)> hook);

    const QList<Write>& writes() const { return _writes; }

private:
    void replace(const QList<PasteboardItem>& items);
    bool recordWrite(const QList<PasteboardItem>& items);

    QList<PasteboardItem> _items;
    std::optional<QString> _primary;
    qint64 _changeCount = 0;
    int _failingWrites = 0;
    int _refusedPrimaryTakes = 0;
    QList<Write> _writes;
    std::function<void(const Write&)> _writeHook;
};

}  // namespace tamvo::os
