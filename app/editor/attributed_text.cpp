#include "editor/attributed_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace tamvo::editor {

namespace {

bool isMarkKind(InlineAttrKind kind) {
    return kind != InlineAttrKind::link && kind != InlineAttrKind::mention;
}

bool overlaps(const InlineAttr& a, int start, int end) {
    return a.start < end && a.end > start;
}

}  // namespace

InlineAttr InlineAttr::copyWith(std::optional<int> newStart, std::optional<int> newEnd) const {
    InlineAttr out = *this;
    if (newStart) out.start = *newStart;
    if (newEnd) out.end = *newEnd;
    return out;
}

AttributedText::AttributedText(QString plainText, std::vector<InlineAttr> attributes)
    : plain(std::move(plainText)), attrs(std::move(attributes)) {}

AttributedText AttributedText::empty() { return AttributedText(); }

AttributedText AttributedText::fromPlain(const QString& text) { return AttributedText(text); }

AttributedText AttributedText::copy() const { return *this; }

int AttributedText::clamp(int offset) const { return std::clamp(offset, 0, length()); }

void AttributedText::replace(int start, int end, const QString& text) {
    const int a = clamp(start);
    const int b = clamp(end);
    const int lo = std::min(a, b);
    const int hi = std::max(a, b);
    const int n = int(text.size());
    const int delta = n - (hi - lo);
    plain = plain.left(lo) + text + plain.mid(hi);
    std::vector<InlineAttr> next;
    next.reserve(attrs.size());
    for (const InlineAttr& r : attrs) {
        if (r.end <= lo) {
            next.push_back(r);
        } else if (r.start >= hi) {
            next.push_back(r.copyWith(r.start + delta, r.end + delta));
        } else if (isMarkKind(r.kind)) {
            const int s = r.start < lo ? r.start : lo + n;
            const int e = r.end > hi ? r.end + delta : lo + n;
            if (s < e) next.push_back(r.copyWith(s, e));
        }
    }
    attrs = std::move(next);
}

void AttributedText::insert(int offset, const QString& text) { replace(offset, offset, text); }

void AttributedText::deleteRange(int start, int end) { replace(start, end, QString()); }

void AttributedText::insertAttributed(int offset, const AttributedText& other) {
    if (other.plain.isEmpty() && other.attrs.empty()) return;
    const int at = clamp(offset);
    replace(at, at, other.plain);
    for (const InlineAttr& r : other.attrs) attrs.push_back(r.copyWith(r.start + at, r.end + at));
    normalize();
}

void AttributedText::append(const AttributedText& other) {
    const int shift = length();
    plain += other.plain;
    for (const InlineAttr& r : other.attrs) attrs.push_back(r.copyWith(r.start + shift, r.end + shift));
}

std::pair<AttributedText, AttributedText> AttributedText::split(int offset) const {
    const int c = clamp(offset);
    AttributedText first(plain.left(c));
    AttributedText second(plain.mid(c));
    for (const InlineAttr& r : attrs) {
        if (r.end <= c) {
            first.attrs.push_back(r);
        } else if (r.start >= c) {
            second.attrs.push_back(r.copyWith(r.start - c, r.end - c));
        } else {
            first.attrs.push_back(r.copyWith(r.start, c));
            second.attrs.push_back(r.copyWith(0, r.end - c));
        }
    }
    return {std::move(first), std::move(second)};
}

AttributedText AttributedText::slice(int start, int end) const {
    const int lo = std::min(clamp(start), clamp(end));
    const int hi = std::max(clamp(start), clamp(end));
    AttributedText out(plain.mid(lo, hi - lo));
    for (const InlineAttr& r : attrs) {
        if (!overlaps(r, lo, hi)) continue;
        const InlineAttr clipped = r.copyWith(std::max(r.start, lo) - lo, std::min(r.end, hi) - lo);
        if (!clipped.isEmpty()) out.attrs.push_back(clipped);
    }
    return out;
}

void AttributedText::normalize() {
    std::vector<InlineAttr> kept;
    kept.reserve(attrs.size());
    for (const InlineAttr& r : attrs)
        if (!r.isEmpty()) kept.push_back(r);
    // Two ranges of one mark over the same text used to be written as doubled markers that read back
    // as empty pairs; one range per run keeps the text as marked as it looks. Mentions stay units.
    std::stable_sort(kept.begin(), kept.end(), [](const InlineAttr& a, const InlineAttr& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.kind == InlineAttrKind::link && a.url != b.url) return a.url < b.url;
        return a.start < b.start;
    });
    std::vector<InlineAttr> merged;
    merged.reserve(kept.size());
    for (const InlineAttr& r : kept) {
        if (!merged.empty() && r.kind != InlineAttrKind::mention) {
            InlineAttr& last = merged.back();
            if (last.kind == r.kind && last.url == r.url && r.start <= last.end) {
                last.end = std::max(last.end, r.end);
                continue;
            }
        }
        merged.push_back(r);
    }
    std::stable_sort(merged.begin(), merged.end(), [](const InlineAttr& a, const InlineAttr& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    attrs = std::move(merged);
}

void AttributedText::toggleMark(int start, int end, InlineAttrKind kind) {
    if (start >= end || !isMarkKind(kind)) return;
    // A run read back as adjacent pieces is one run to the user.
    normalize();
    bool covered = false;
    for (const InlineAttr& r : attrs)
        if (r.kind == kind && r.start <= start && r.end >= end) covered = true;
    std::erase_if(attrs, [&](const InlineAttr& r) { return r.kind == kind && overlaps(r, start, end); });
    if (!covered) attrs.push_back(InlineAttr{start, end, kind});
    normalize();
}

bool AttributedText::hasMark(int start, int end, InlineAttrKind kind) const {
    if (start < end) {
        return std::any_of(attrs.begin(), attrs.end(), [&](const InlineAttr& r) {
            return r.kind == kind && r.start <= start && r.end >= end;
        });
    }
    const int c = clamp(start);
    return std::any_of(attrs.begin(), attrs.end(), [&](const InlineAttr& r) {
        return r.kind == kind && ((r.start < c && c <= r.end) || (r.start <= c && c < r.end));
    });
}

std::set<InlineAttrKind> AttributedText::activeMarks(int start, int end) const {
    std::set<InlineAttrKind> out;
    for (InlineAttrKind k : {InlineAttrKind::bold, InlineAttrKind::italic, InlineAttrKind::strike,
                             InlineAttrKind::code, InlineAttrKind::link})
        if (hasMark(start, end, k)) out.insert(k);
    return out;
}

void AttributedText::setMark(int start, int end, InlineAttrKind kind, bool on) {
    const int lo = std::min(clamp(start), clamp(end));
    const int hi = std::max(clamp(start), clamp(end));
    if (lo >= hi || !isMarkKind(kind)) return;
    if (on) {
        attrs.push_back(InlineAttr{lo, hi, kind});
    } else {
        std::vector<InlineAttr> next;
        for (const InlineAttr& r : attrs) {
            if (r.kind != kind || !overlaps(r, lo, hi)) {
                next.push_back(r);
                continue;
            }
            if (r.start < lo) next.push_back(r.copyWith(r.start, lo));
            if (r.end > hi) next.push_back(r.copyWith(hi, r.end));
        }
        attrs = std::move(next);
    }
    normalize();
}

QString keepableLinkUrl(const QString& url) {
    if (!url.contains(u'\n') && !url.contains(u'\r')) return url;
    QString out = url;
    out.replace(u'\r', QStringLiteral("%0D"));
    out.replace(u'\n', QStringLiteral("%0A"));
    return out;
}

void AttributedText::applyLink(int start, int end, const QString& url) {
    if (start >= end) return;
    std::erase_if(attrs, [&](const InlineAttr& r) { return !isMarkKind(r.kind) && overlaps(r, start, end); });
    // Kept as given: a saved and reopened link has the same target text.
    InlineAttr link{start, end, InlineAttrKind::link};
    link.url = keepableLinkUrl(url);
    attrs.push_back(link);
    normalize();
}

void AttributedText::clearLink(int start, int end) {
    std::erase_if(attrs, [&](const InlineAttr& r) {
        return r.kind == InlineAttrKind::link && r.start < end && r.end > start;
    });
}

std::optional<InlineAttr> AttributedText::linkAtOffset(int offset) const {
    for (const InlineAttr& r : attrs)
        if (r.kind == InlineAttrKind::link && r.start <= offset && offset <= r.end) return r;
    return std::nullopt;
}

int AttributedText::insertMention(int caret, const QString& noteId, std::optional<int> replaceFrom,
                                  const QString& title) {
    const QString shownTitle = title.isEmpty() ? QStringLiteral("Untitled") : title;
    const QString label = u'@' + shownTitle;
    const int to = clamp(caret);
    const int from = replaceFrom ? clamp(*replaceFrom) : to;
    // The caret may have moved before the "@" while the picker was open: the mention then goes where
    // the replaced text began, never over text after it.
    const int lo = std::min(from, to);
    const int hi = std::max(from, to);
    replace(lo, hi, label);
    const int labelEnd = lo + int(label.size());
    std::erase_if(attrs, [&](const InlineAttr& r) { return overlaps(r, lo, labelEnd); });
    InlineAttr mention{lo, labelEnd, InlineAttrKind::mention};
    mention.noteId = noteId;
    mention.noteTitle = shownTitle;
    attrs.push_back(mention);
    return labelEnd;
}

std::optional<InlineAttr> AttributedText::mentionAtOffset(int offset) const {
    for (const InlineAttr& r : attrs)
        if (r.kind == InlineAttrKind::mention && r.start <= offset && offset <= r.end) return r;
    return std::nullopt;
}

std::optional<InlineAttr> AttributedText::mentionBeforeCaret(int caret) const {
    const int c = clamp(caret);
    // Nothing lies before the first position; looking at offset 0 would find a mention after the caret.
    if (c == 0) return std::nullopt;
    for (const InlineAttr& r : attrs)
        if (r.kind == InlineAttrKind::mention && r.end == c) return r;
    return mentionAtOffset(c - 1);
}

std::optional<InlineAttr> AttributedText::mentionAfterCaret(int caret) const {
    const int c = clamp(caret);
    for (const InlineAttr& r : attrs)
        if (r.kind == InlineAttrKind::mention && r.start == c) return r;
    return mentionAtOffset(c);
}

std::optional<int> AttributedText::deleteMentionAt(int caret, bool forward) {
    const std::optional<InlineAttr> m = forward ? mentionAfterCaret(caret) : mentionBeforeCaret(caret);
    if (!m) return std::nullopt;
    deleteRange(m->start, m->end);
    return std::clamp(m->start, 0, length());
}

int AttributedText::snapCaretAroundMention(int offset, bool towardStart) const {
    for (const InlineAttr& r : attrs)
        if (r.kind == InlineAttrKind::mention && r.start < offset && offset < r.end)
            return towardStart ? r.start : r.end;
    return offset;
}

bool AttributedText::looksLikeMarkdown(const QString& text) {
    if (text.isEmpty()) return false;
    if (text.contains(QStringLiteral("**")) || text.contains(QStringLiteral("~~")) || text.contains(u'`') ||
        text.contains(QStringLiteral("](note:")))
        return true;
    static const QRegularExpression linkStart(QStringLiteral(R"(\[[^\]]+\]\(https?:\/\/)"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (linkStart.match(text).hasMatch()) return true;
    if (!text.contains(u'*')) return false;
    static const QRegularExpression italicPair(QStringLiteral(R"((?<!\*)\*[^*]+\*(?!\*))"));
    return italicPair.match(text).hasMatch();
}

}  // namespace tamvo::editor
