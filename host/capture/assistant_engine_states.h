#pragma once

#include "capture_system_log.h"

#include <QString>

// The assistant session's states, log area and log line, shared by the engine's sources.
namespace tamvo::capture::assistant_states {

inline const QString recording = QStringLiteral("recording");
inline const QString typing = QStringLiteral("typing");
inline const QString loading = QStringLiteral("loading");
inline const QString showingReply = QStringLiteral("showingReply");
inline const QString error = QStringLiteral("error");
inline const QString area = QStringLiteral("assistant");
inline const QString label = QStringLiteral("Tamvo");

inline void log(const QString& text) { qCInfo(lcCapture).noquote() << QStringLiteral("AssistantEngine: ") + text; }

}  // namespace tamvo::capture::assistant_states
