#include "platform/call_stack.h"

#include <QStringList>

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>
#include <vector>

namespace tamvo {

namespace {

// "libX.so(_ZN5tamvo3fooEv+0x1c) [0x7f…]" reads better as "libX.so(tamvo::foo()+0x1c) [0x7f…]".
QString readableFrame(const char* symbol) {
    QString frame = QString::fromLocal8Bit(symbol);
    const qsizetype open = frame.indexOf(QLatin1Char('('));
    const qsizetype plus = frame.indexOf(QLatin1Char('+'), open);
    if (open < 0 || plus <= open + 1) return frame;
    const QByteArray mangled = frame.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled) return frame;
    return frame.left(open + 1) + QString::fromLocal8Bit(demangled.get()) + frame.mid(plus);
}

}  // namespace

QString currentCallStack(int skipFrames, int maxFrames) {
    // One more frame for this function itself.
    const int wanted = skipFrames + 1 + maxFrames;
    std::vector<void*> addresses(static_cast<size_t>(wanted));
    const int found = backtrace(addresses.data(), wanted);
    const std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(addresses.data(), found),
                                                                &std::free);
    if (!symbols) return QString();
    QStringList frames;
    for (int i = skipFrames + 1; i < found; ++i)
        frames << QStringLiteral("#%1 %2").arg(i - skipFrames - 1).arg(readableFrame(symbols.get()[i]));
    return frames.join(QLatin1Char('\n'));
}

}  // namespace tamvo
