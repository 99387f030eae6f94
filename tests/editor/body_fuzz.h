#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tamvo::editor::fuzz {

// Reads `body`, writes the blocks, and reads and writes that again: the second save must give the
// first one's text. Returns an empty text when it does, else what went wrong.
QString fixedPointFailure(const QString& body);

// Reads `body` and writes it: every letter and digit of the body must still be in what is written
// (the lane count of a columns header aside, which is written as counted). Returns an empty text
// when it is, else what was lost.
QString lostTextFailure(const QString& body);

// The fuzz entry over raw bytes (read as UTF-8, and as UTF-16 when the length allows).
int checkBytes(const std::uint8_t* data, std::size_t size);

}  // namespace tamvo::editor::fuzz
