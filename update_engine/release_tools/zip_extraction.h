#pragma once

#include <QString>

#include <cstdint>

namespace tamvo::update {

// Extracts the ZIP archive `zipFile` into `destination` (merged into it, created when missing):
// the archive passes the preflight (entry and total sizes, paths, links) first, every entry is
// written into a fresh folder beside the destination, and only a complete tree is merged. Throws
// UpdateError (or its kinds) and leaves the destination as it was on failure.
void extractZipArchive(const QString& zipFile, const QString& destination, int64_t maximumEntryBytes,
                       int64_t maximumTotalBytes);

}  // namespace tamvo::update
