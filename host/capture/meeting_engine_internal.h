#pragma once

#include "meeting_engine.h"
#include "voice_recorder.h"

#include "capture_log.h"
#include "product_bridge.h"

#include "kept/kept_work.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <exception>

// The meeting engine's log lines, phases and the description written beside a recording,
// shared by its sources.
namespace tamvo::meeting_internal {

inline void logError(const QString& event, const CaptureLog::Fields& fields = {}) {
    CaptureLog::write(CaptureLog::line(QStringLiteral("E"), MeetingEngine::logArea, event, fields));
}

inline QString descriptionOf(const std::exception& error) {
    if (const auto* recorder = dynamic_cast<const DualRecorderError*>(&error)) return recorder->description();
    if (const auto* voice = dynamic_cast<const VoiceRecorderError*>(&error)) return voice->description();
    if (const auto* bridge = dynamic_cast<const ProductBridgeError*>(&error)) return bridge->localizedDescription();
    return QString::fromUtf8(error.what());
}

inline const QString kKeptMic = QStringLiteral("mic");
inline const QString kKeptSystem = QStringLiteral("system");
inline const QString kPhaseIdle = QStringLiteral("idle");
inline const QString kPhaseError = QStringLiteral("error");
inline const QString kPhaseProcessing = QStringLiteral("processing");

// Written whole or not at all, readable by the user alone.
inline bool writeDescription(const QString& path, const QJsonObject& description) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(description).toJson(QJsonDocument::Compact));
    return file.commit();
}

inline QJsonObject ownerJson(const KeptOwner& owner) {
    return QJsonObject{{QStringLiteral("backend"), owner.backend},
                       {QStringLiteral("account"), owner.account},
                       {QStringLiteral("signIn"), owner.signIn}};
}

inline QString secondsText(int64_t seconds) {
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

}  // namespace tamvo::meeting_internal
