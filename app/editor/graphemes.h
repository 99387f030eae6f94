#pragma once

#include <QString>

namespace tamvo::editor {

// Where the user-perceived character (grapheme cluster: an emoji sequence, a letter and its marks, a
// flag) that ends at `position` begins: what Backspace takes away. `position` itself at 0.
int previousGraphemeBoundary(const QString& text, int position);
// Where the one that begins at `position` ends: what Delete takes away. The length at the end.
int nextGraphemeBoundary(const QString& text, int position);
// The first `units` UTF-16 units of `text` or fewer, cut between two user-perceived characters.
QString cutBetweenGraphemes(const QString& text, int units);

}  // namespace tamvo::editor
