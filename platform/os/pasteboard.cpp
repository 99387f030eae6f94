#include "os/pasteboard.h"

#include <QStringList>

namespace tamvo::os {

const QString Pasteboard::plainTextType = QStringLiteral("text/plain;charset=utf-8");
const QString Pasteboard::passwordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");

Pasteboard::~Pasteboard() = default;

bool Pasteboard::setPrimarySelectionString(const QString&) { return false; }

QCoro::Task<PasteboardTextRead> Pasteboard::readPrimarySelection(Millis) { co_return PasteboardTextRead{true, std::nullopt}; }

QCoro::Task<void> Pasteboard::catchUpWithWindowSystem() { co_return; }

bool pastesPrimarySelection(const QString& applicationIdentifier) {
    // WM_CLASS names, either part, compared without case: the xterm family, and the editors built
    // on the Athena text widget, where Ctrl+V pages down and Shift+Insert inserts PRIMARY.
    static const QStringList classes{QStringLiteral("xterm"), QStringLiteral("uxterm"),       QStringLiteral("rxvt"),
                                     QStringLiteral("urxvt"), QStringLiteral("rxvt-unicode"), QStringLiteral("eterm"),
                                     QStringLiteral("aterm"), QStringLiteral("mrxvt"),        QStringLiteral("xedit"),
                                     QStringLiteral("xmh"),   QStringLiteral("xclipboard")};
    return classes.contains(applicationIdentifier.trimmed(), Qt::CaseInsensitive);
}

}  // namespace tamvo::os
