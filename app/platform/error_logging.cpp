#include "platform/error_logging.h"

#include "platform/call_stack.h"
#include "platform/debug_log.h"
#include "platform/toolkit_error_filter.h"

#include "engine/engine.h"

#include <QtGlobal>

#include <atomic>
#include <mutex>

namespace tamvo {

namespace {

const QString kArea = QStringLiteral("toolkit");

std::atomic<QtMessageHandler> g_previousToolkitHandler{nullptr};
std::mutex g_filterMutex;
ToolkitErrorFilter g_filter;
// Set once an engine's reports are logged by the engine hook.
std::atomic<bool> g_engineHookInstalled{false};
const char* const kEngineHookProperty = "tamvo.errorLogging";
// How the engine words its own warning for a report (category "tamvo.engine").
const QLatin1String kEngineReportPrefix("uncaught error in ");

// Set while the toolkit hook writes its line: anything Qt reports meanwhile goes straight on
// instead of coming back here.
thread_local bool t_inHook = false;

class HookScope {
public:
    HookScope() { t_inHook = true; }
    ~HookScope() { t_inHook = false; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
};

// Writing a line must never make a hook fail.
void logQuietly(const QString& event, const QString& message) {
    try {
        DebugLog::line(kArea, event, message);
    } catch (...) {
    }
}

// Both layers share the process and so the message handler; only what Qt itself and the UI
// engine report counts as a toolkit error. Qt's plain warnings carry the "default" category.
bool isToolkitCategory(const char* category) {
    const QLatin1String name(category ? category : "default");
    return name == QLatin1String("default") || name.startsWith(QLatin1String("qt.")) ||
           name.startsWith(QLatin1String("uiengine.")) || name == QLatin1String("tamvo.engine");
}

// The engine's warning for an error reported to it; the engine hook writes that error itself.
bool isEngineReport(const QMessageLogContext& context, const QString& text) {
    return g_engineHookInstalled && context.category == QLatin1String("tamvo.engine") &&
           text.startsWith(kEngineReportPrefix);
}

// Counts the text and writes the line when the filter lets it through; answers the verdict.
ToolkitErrorFilter::Verdict logToolkitError(const QString& text, int skipFrames) {
    ToolkitErrorFilter::Verdict verdict;
    {
        const std::lock_guard lock(g_filterMutex);
        verdict = g_filter.take(text);
    }
    if (verdict.log)
        logQuietly(QStringLiteral("ToolkitError"),
                   ToolkitErrorFilter::logMessage(text, currentCallStack(skipFrames + 1), verdict));
    return verdict;
}

void toolkitErrorHook(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool isError = (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) &&
                         isToolkitCategory(context.category) && !isEngineReport(context, text);
    bool passOn = true;
    if (isError && !t_inHook) {
        const HookScope scope;
        // Leaves out this hook and the frames of Qt's message dispatch.
        passOn = logToolkitError(text, 3).passOn;
    }
    if (!passOn) return;
    if (const QtMessageHandler previous = g_previousToolkitHandler.load()) previous(type, context, text);
}

}  // namespace

UncaughtErrors::Handler uncaughtErrorLogger(UncaughtErrors::Handler previous) {
    return [previous = std::move(previous)](const QString& error, const QString& stack) {
        logQuietly(QStringLiteral("platform"), error + QLatin1Char('\n') + stack);
        return previous ? previous(error, stack) : false;
    };
}

void installEngineErrorLogging(uiengine::Engine& engine) {
    if (engine.property(kEngineHookProperty).toBool()) return;
    engine.setProperty(kEngineHookProperty, true);
    g_engineHookInstalled = true;
    engine.addErrorHook([](const QString&, std::exception_ptr error) {
        if (t_inHook) return;
        const HookScope scope;
        // Leaves out this hook and the engine's reporting frames; the report's caller comes first.
        logToolkitError(UncaughtErrors::describe(error), 3);
    });
}

void installErrorLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt answers its own default handler when none was installed before.
        g_previousToolkitHandler = qInstallMessageHandler(&toolkitErrorHook);
        UncaughtErrors::setHandler(uncaughtErrorLogger(UncaughtErrors::handler()));
    });
}

}  // namespace tamvo
