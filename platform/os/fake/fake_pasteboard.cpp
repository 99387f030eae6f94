#include "os/fake/fake_pasteboard.h"

namespace tamvo::os {

namespace {

QList<PasteboardItem> plainText(const QString& text) {
    return {PasteboardItem{{PasteboardEntry{Pasteboard::plainTextType, text.toUtf8()}}}};
}

}  // namespace

qint64 FakePasteboard::changeCount() const { return _changeCount; }

QList<PasteboardItem> FakePasteboard::items() const { return _items; }

qint64 FakePasteboard::clearContents() {
    replace({});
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

void FakePasteboard::simulateExternalCopy(const QString& text) { replace(plainText(text)); }

void FakePasteboard::simulateExternalCopy(const QList<PasteboardItem>& items) { replace(items); }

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
    return true;
}

}  // namespace tamvo::os
