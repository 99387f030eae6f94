#pragma once

#include "os/pasteboard.h"

#include "clock/clock.h"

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
    // The reads answer at once with the contents as they are then, unless the holder is silent.
    QCoro::Task<std::optional<QList<PasteboardItem>>> readItems(Millis deadline) override;
    qint64 clearContents() override;
    bool writeItems(const QList<PasteboardItem>& items) override;
    bool setString(const QString& text) override;
    QCoro::Task<PasteboardTextRead> readString(Millis deadline) override;
    QCoro::Task<PasteboardTextRead> readPrimarySelection(Millis deadline) override;
    // The contents as they are, for tests.
    const QList<PasteboardItem>& items() const { return _items; }
    std::optional<QString> string() const;
    // Recorded unless refused (refusePrimarySelection); the clipboard is not touched.
    bool setPrimarySelectionString(const QString& text) override;
    // The next `count` takes of the primary selection are refused and change nothing.
    void refusePrimarySelection(int count = 1) { _refusedPrimaryTakes = count; }
    const std::optional<QString>& primarySelection() const { return _primary; }
    // The application that holds the clipboard or the primary selection (the last that copied or
    // selected through simulateExternal…) does not answer, as a hung one: every read of what it
    // holds waits out its deadline on the clock and answers nothing, until it answers again (and
    // then the reads waiting meanwhile too). What this process wrote is read at once.
    void setHolderSilent(bool silent);
    // Reads asked for, in all.
    int reads() const { return _reads; }
    // Another application selects `text` (nullopt: nothing is selected anywhere).
    void simulateExternalSelection(std::optional<QString> text);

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

    // Whether the holder answers the read asked for now, once it does or the deadline passes.
    QCoro::Task<bool> holderAnswers(Millis deadline, bool heldElsewhere);

    QList<PasteboardItem> _items;
    bool _silent = false;
    bool _clipboardElsewhere = false;
    bool _primaryElsewhere = false;
    SleepCanceller _answering;
    int _reads = 0;
    std::optional<QString> _primary;
    qint64 _changeCount = 0;
    int _failingWrites = 0;
    int _refusedPrimaryTakes = 0;
    QList<Write> _writes;
    std::function<void(const Write&)> _writeHook;
};

}  // namespace tamvo::os
