#include "editor/graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tamvo::editor {

namespace {

// Boundaries are found in a window around the position, so a key in a long text reads only its
// neighbourhood; a cluster longer than the window's margin is looked up in the whole text.
constexpr int kMargin = 256;

// A flag is a pair of regional indicators, counted from the first of a run.
bool regionalIndicatorBefore(const QString& text, int at) {
    if (at < 2 || !text[at - 1].isLowSurrogate() || !text[at - 2].isHighSurrogate()) return false;
    const char32_t c = QChar::surrogateToUcs4(text[at - 2], text[at - 1]);
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

struct Window {
    int from;
    int to;
};

Window windowAround(const QString& text, int position) {
    int from = std::max(0, position - kMargin);
    int to = std::min(int(text.size()), position + kMargin);
    // Never half a surrogate pair at an edge, nor half a flag.
    if (from > 0 && text[from].isLowSurrogate()) --from;
    while (regionalIndicatorBefore(text, from)) from -= 2;
    if (to < text.size() && text[to].isLowSurrogate()) ++to;
    return {from, to};
}

}  // namespace

int previousGraphemeBoundary(const QString& text, int position) {
    position = std::clamp(position, 0, int(text.size()));
    if (position == 0) return 0;
    const Window w = windowAround(text, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(text).mid(w.from, w.to - w.from));
    finder.setPosition(position - w.from);
    const qsizetype at = finder.toPreviousBoundary();
    // The window's own start is a boundary only where the text starts.
    if (at > 0 || w.from == 0) return int(at) + w.from;
    QTextBoundaryFinder whole(QTextBoundaryFinder::Grapheme, text);
    whole.setPosition(position);
    return int(std::max<qsizetype>(whole.toPreviousBoundary(), 0));
}

int nextGraphemeBoundary(const QString& text, int position) {
    const int length = int(text.size());
    position = std::clamp(position, 0, length);
    if (position == length) return length;
    const Window w = windowAround(text, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(text).mid(w.from, w.to - w.from));
    finder.setPosition(position - w.from);
    const qsizetype at = finder.toNextBoundary();
    if (at >= 0 && (at < w.to - w.from || w.to == length)) return int(at) + w.from;
    QTextBoundaryFinder whole(QTextBoundaryFinder::Grapheme, text);
    whole.setPosition(position);
    const qsizetype next = whole.toNextBoundary();
    return next < 0 ? length : int(next);
}

QString cutBetweenGraphemes(const QString& text, int units) {
    if (text.size() <= units) return text;
    if (units <= 0) return QString();
    // The cut is a boundary when the character after it begins one.
    const int end = nextGraphemeBoundary(text, previousGraphemeBoundary(text, units));
    return text.left(end <= units ? end : previousGraphemeBoundary(text, units));
}

}  // namespace tamvo::editor
