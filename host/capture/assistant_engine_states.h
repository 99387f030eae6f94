#pragma once

#include <QString>

// The assistant session's states and log area, shared by the engine's sources.
namespace tamvo::capture::assistant_states {

inline const QString recording = QStringLiteral("recording");
inline const QString typing = QStringLiteral("typing");
inline const QString loading = QStringLiteral("loading");
inline const QString showingReply = QStringLiteral("showingReply");
inline const QString error = QStringLiteral("error");
inline const QString area = QStringLiteral("assistant");
inline const QString label = QStringLiteral("Tamvo");

}  // namespace tamvo::capture::assistant_states
