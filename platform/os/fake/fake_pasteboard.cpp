#include "os/fake/fake_pasteboard.h"

#include <QPointer>

namespace tamvo::os {

namespace {

QList<PasteboardItem> plainText(const QString& text) {
    return {PasteboardItem{{PasteboardEntry{Pasteboard::plainTextType, text.toUtf8()}}}};
}

}  // namespace

qint64 FakePasteboard::changeCount() const { return _changeCount; }

QCoro::Task<bool> FakePasteboard::holderAnswers(Millis deadline, bool heldElsewhere) {
    ++_reads;
    if (!_silent || !heldElsewhere) co_return true;
    QPointer<FakePasteboard> self(this);
    const SleepCanceller answering = _answering;
    co_await clock().sleepFor(deadline, answering);
    co_return self && !self->_silent;
}

void FakePasteboard::setHolderSilent(bool silent) {
    _silent = silent;
    if (silent) return;
    _answering.cancel();
    _answering = SleepCanceller();
}

QCoro::Task<std::optional<QList<PasteboardItem>>> FakePasteboard::readItems(Millis deadline) {
    QPointer<FakePasteboard> self(this);
    if (!co_await holderAnswers(deadline, _clipboardElsewhere) || !self) co_return std::nullopt;
    co_return _items;
}

QCoro::Task<PasteboardTextRead> FakePasteboard::readString(Millis deadline) {
    QPointer<FakePasteboard> self(this);
    if (!co_await holderAnswers(deadline, _clipboardElsewhere) || !self) co_return PasteboardTextRead{};
    co_return PasteboardTextRead{true, string()};
}

QCoro::Task<PasteboardTextRead> FakePasteboard::readPrimarySelection(Millis deadline) {
    QPointer<FakePasteboard> self(this);
    if (!co_await holderAnswers(deadline, _primaryElsewhere) || !self) co_return PasteboardTextRead{};
    co_return PasteboardTextRead{true, _primary};
}

qint64 FakePasteboard::clearContents() {
    replace({});
    _clipboardElsewhere = false;
    return _changeCount;
}

bool FakePasteboard::writeItems(const QList<PasteboardItem>& items) { return recordWrite(items); }

bool FakePasteboard::setString(const QString& text) { return recordWrite(plainText(text)); }

std::optional<QString> FakePasteboard::string() const {
    for (const PasteboardItem& item : _items) {
        for (const PasteboardEntry& entry : item.entries) {
            if (entry.type == plainTextType) return QString::fromUtf8(entry.data);
        }
    }
    return std::nullopt;
}

void FakePasteboard::simulateExternalCopy(const QString& text) { simulateExternalCopy(plainText(text)); }

void FakePasteboard::simulateExternalCopy(const QList<PasteboardItem>& items) {
    replace(items);
    _clipboardElsewhere = true;
}

void FakePasteboard::simulateExternalSelection(std::optional<QString> text) {
    _primary = std::move(text);
    _primaryElsewhere = _primary.has_value();
}

void FakePasteboard::failWrites(int count) { _failingWrites = count; }

void FakePasteboard::setWriteHook(std::function<void(const Write&)> hook) { _writeHook = std::move(hook); }

void FakePasteboard::replace(const QList<PasteboardItem>& items) {
    _items = items;
    ++_changeCount;
    emit changed();
}

bool FakePasteboard::recordWrite(const QList<PasteboardItem>& items) {
    if (_failingWrites > 0) {
        --_failingWrites;
        return false;
    }
    replace(items);
    _clipboardElsewhere = false;
    _writes.append(Write{_items, _changeCount});
    if (_writeHook) _writeHook(_writes.back());
    return true;
}

bool FakePasteboard::setPrimarySelectionString(const QString& text) {
    if (_refusedPrimaryTakes > 0) {
        --_refusedPrimaryTakes;
        return false;
    }
    _primary = text;
    _primaryElsewhere = false;
    return true;
}

}  // namespace tamvo::os
