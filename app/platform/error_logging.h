#pragma once

#include "platform/uncaught_errors.h"

namespace uiengine {
class Engine;
}

namespace tamvo {

// Puts the UI layer's uncaught errors into the debug log, area "toolkit":
// - errors Qt and the UI engine report while building, laying out or painting (their warnings,
//   criticals and fatals), event "ToolkitError", with ToolkitErrorFilter's limit on noisy texts;
//   the ones it lets through, and every other message, still reach the message handler that
//   was installed before;
// - failures handed to UncaughtErrors, event "platform"; then the handler that was there before
//   decides whether they count as handled.
// Installs both hooks once; later calls do nothing.
void installErrorLogging();

// The uncaught-failure handler that installErrorLogging puts in place: logs the failure, then
// answers what `previous` answers, or "not handled" when there is no previous handler.
UncaughtErrors::Handler uncaughtErrorLogger(UncaughtErrors::Handler previous);

// Puts every error reported to `engine`'s error reporter into the debug log as a toolkit error
// (area "toolkit", event "ToolkitError", under ToolkitErrorFilter's rules): the exception's text
// and the stack of the report, without the report's context label. The engine's later hooks still
// get the error, and the process goes on. From then on the engine's own warning line for such a
// report is passed on but not logged a second time. Once per engine; later calls do nothing.
void installEngineErrorLogging(uiengine::Engine& engine);

}  // namespace tamvo
