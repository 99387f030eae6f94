#pragma once

#include "server/http.h"
#include "store/database.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tamvo::backend {

class Speech;

// What every route module shares: the database, speech tools and the server's own address.
struct Context {
    Database& db;
    Speech& speech;
    QString dataDir;
    QString feedDir;
    quint16 port = 0;
    // The authorize page offers a second local account besides the first (--second-account).
    bool secondAccount = false;

    QDateTime now() const;
    QString nowIso() const;
    // Presets, macros, the dictionary and the profile feed the capture configuration; any
    // change to them moves its revision so that clients push it again.
    void bumpConfigRevision(const QString& userId) const;
};

QString newId();
QString isoUtc(const QDateTime& time);
// Accepts ISO 8601 with or without a zone; zone-less times are read in `zone` (an IANA id).
std::optional<QDateTime> parseIsoTime(const QString& text, const QString& zone = QStringLiteral("UTC"));
// A SQL value as JSON: NULL becomes null, everything else a string.
Json textOrNull(const QVariant& value);
// 404 with a message naming what was not found, unless `found`.
void requireFound(bool found, const char* what);

}  // namespace tamvo::backend
