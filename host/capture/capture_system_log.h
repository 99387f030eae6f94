#pragma once

#include <QLoggingCategory>

namespace tamvo {

// The free-text diagnostics of the capture engines ("VoiceRecorder: …", "DictateEngine: …").
// They go to the system log only, never to the desktop log, and never carry user text.
Q_DECLARE_LOGGING_CATEGORY(lcCapture)

}  // namespace tamvo
