#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tamvo::editor::fuzz {

// Reads `body`, writes the blocks, and reads and writes that again: the second save must give the
// first one's text. Returns an empty text when it does, else what went wrong.
QString fixedPointFailure(const QString& body);

// The fuzz entry over raw bytes (read as UTF-8, and as UTF-16 when the length allows).
int checkBytes(const std::uint8_t* data, std::size_t size);

}  // namespace tamvo::editor::fuzz
