#pragma once

#include <QByteArray>

#include <cstddef>
#include <string_view>

namespace tamvo::json {

// How deep arrays and objects may nest in JSON read from outside the process. Code that walks a
// parsed value recurses once per level, so text nesting deeper than this is refused before it is
// parsed. Real documents stay far below it.
constexpr int kMaxNesting = 256;

// Whether no array or object in `text` nests deeper than `maxNesting` (brackets inside strings do
// not count). Says nothing else about whether the text is valid JSON; linear, no recursion.
bool nestingWithin(std::string_view text, int maxNesting = kMaxNesting);
bool nestingWithin(const QByteArray& text, int maxNesting = kMaxNesting);

}  // namespace tamvo::json
