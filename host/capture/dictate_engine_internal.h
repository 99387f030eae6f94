#pragma once

#include "capture_system_log.h"

#include "os/event_tap.h"

#include <QString>

// The dictation engine's states, log area and keys, and its log line, shared by its sources.
namespace tamvo::dictate_internal {

inline const QString kDictateListening = QStringLiteral("listening");
inline const QString kDictateTranscribing = QStringLiteral("transcribing");
inline const QString kDictateSuccess = QStringLiteral("success");
inline const QString kDictateError = QStringLiteral("error");
inline const QString kDictateArea = QStringLiteral("dictate");

inline constexpr quint16 kDictateEscKey = os::KeyCodes::escape;
inline constexpr quint16 kDictateLeftArrow = os::KeyCodes::leftArrow;
inline constexpr quint16 kDictateRightArrow = os::KeyCodes::rightArrow;
inline constexpr quint16 kDictateDownArrow = os::KeyCodes::downArrow;
inline constexpr quint16 kDictateUpArrow = os::KeyCodes::upArrow;

inline void dictateLog(const QString& text) { qCInfo(lcCapture).noquote() << QStringLiteral("DictateEngine: ") + text; }

}  // namespace tamvo::dictate_internal
