#include "platform/toolkit_error_filter.h"

#include <QStringList>

namespace tamvo {

namespace {

// Parts of toolkit warnings that repeat on every frame or pointer motion for as long as their
// cause lasts, and say nothing new after the first few:
// - "was not laid out": a view painted before its layout ran;
// - a paint begun again from inside painting, or painting calls made on a painter that never
//   became active: Qt warns once per call, so once per frame while the fault lasts;
// - X errors raised while the pointer still moves over a window that is going away: Qt's
//   counterpart of pointer-tracking noise, reported for each motion event.
const QStringList& noisyMarks() {
    static const QStringList marks{
        QStringLiteral("was not laid out"),
        QStringLiteral("Recursive repaint detected"),
        QStringLiteral("Paint device returned engine == 0"),
        QStringLiteral("A paint device can only be painted by one painter at a time"),
        QStringLiteral("Painter not active"),
        QStringLiteral("QWidget::paintEngine: Should no longer be called"),
        QStringLiteral("QBackingStore::endPaint() called with active painter"),
        QStringLiteral("QXcbConnection: XCB error"),
    };
    return marks;
}

const QStringList& benignMarks() {
    static const QStringList marks{
        QStringLiteral("PulseAudioService: pa_context_connect() failed"),
        QStringLiteral("This plugin does not support"),
    };
    return marks;
}

const QString kSuppressionNote = QStringLiteral("\n(further identical errors suppressed this session)\n");

}  // namespace

bool ToolkitErrorFilter::isNoisy(const QString& text) {
    for (const QString& mark : noisyMarks())
        if (text.contains(mark)) return true;
    return false;
}

bool ToolkitErrorFilter::isBenign(const QString& text) {
    for (const QString& mark : benignMarks())
        if (text.startsWith(mark)) return true;
    return false;
}

QString ToolkitErrorFilter::logMessage(const QString& text, const QString& stack, const Verdict& verdict) {
    if (!verdict.withStack) return text;
    return text + (verdict.suppressFurther ? kSuppressionNote : QStringLiteral("\n")) + stack;
}

ToolkitErrorFilter::Verdict ToolkitErrorFilter::take(const QString& text) {
    if (isBenign(text)) return Verdict{true, false, true, false};
    if (!isNoisy(text)) return Verdict{true, false, true};
    const int count = ++_seen[text];
    return Verdict{count <= kNoisyLogLimit, count == kNoisyLogLimit, false};
}

}  // namespace tamvo
