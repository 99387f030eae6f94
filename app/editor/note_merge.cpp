#include "editor/note_merge.h"

#include "editor/block_markdown.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tamvo::editor {

const char* const mergeCollisionNotice = "This part was also changed elsewhere at the same time. Your version follows:";

namespace {

// Matching beyond this many pairs of changed blocks is left out: the blocks between are merged
// as one region.
constexpr std::size_t kMatchCells = 4'000'000;

bool sameFields(const EditorBlock& a, const EditorBlock& b) {
    return a.type == b.type && a.inline_ == b.inline_ && a.checked == b.checked && a.calloutIcon == b.calloutIcon &&
           a.codeLang == b.codeLang && a.tableRows == b.tableRows && a.columnMarkdowns == b.columnMarkdowns &&
           a.listNumber == b.listNumber;
}

// One version of a body as the comparison sees it. Two blocks are the same when they are written the
// same on their own; equal fields say so without writing them, so a long body that changed in one
// place is compared without writing it out.
class Side {
public:
    explicit Side(const std::vector<EditorBlock>& blocks) : _blocks(blocks), _keys(blocks.size()) {}

    int size() const { return int(_blocks.size()); }
    const EditorBlock& at(int i) const { return _blocks[std::size_t(i)]; }
    const QString& key(int i) const {
        std::optional<QString>& k = _keys[std::size_t(i)];
        if (!k) {
            const EditorBlock& b = at(i);
            const bool empty = b.type == BlockType::paragraph && b.inline_.plain.isEmpty();
            k = empty ? QStringLiteral("\\") : serializeBlocksToMarkdown({b});
        }
        return *k;
    }

private:
    const std::vector<EditorBlock>& _blocks;
    mutable std::vector<std::optional<QString>> _keys;
};

bool sameBlock(const Side& x, int i, const Side& y, int j) { return sameFields(x.at(i), y.at(j)) || x.key(i) == y.key(j); }

// For each block of `a`, the block of `b` it stays as (or -1): a longest common subsequence.
std::vector<int> match(const Side& a, const Side& b) {
    const int na = a.size();
    const int nb = b.size();
    std::vector<int> out(std::size_t(na), -1);
    int head = 0;
    while (head < na && head < nb && sameBlock(a, head, b, head)) {
        out[std::size_t(head)] = head;
        ++head;
    }
    int tail = 0;
    while (tail < na - head && tail < nb - head && sameBlock(a, na - 1 - tail, b, nb - 1 - tail)) {
        out[std::size_t(na - 1 - tail)] = nb - 1 - tail;
        ++tail;
    }
    const int ma = na - head - tail;
    const int mb = nb - head - tail;
    if (ma == 0 || mb == 0 || std::size_t(ma) * std::size_t(mb) > kMatchCells) return out;
    // lengths[i][j]: the longest common run of a[head + i..] and b[head + j..].
    std::vector<int> lengths(std::size_t(ma + 1) * std::size_t(mb + 1), 0);
    const auto at = [&](int i, int j) -> int& { return lengths[std::size_t(i) * std::size_t(mb + 1) + std::size_t(j)]; };
    for (int i = ma - 1; i >= 0; --i)
        for (int j = mb - 1; j >= 0; --j)
            at(i, j) = sameBlock(a, head + i, b, head + j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (int i = 0, j = 0; i < ma && j < mb;) {
        if (sameBlock(a, head + i, b, head + j)) {
            out[std::size_t(head + i)] = head + j;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

struct Range {
    int from;
    int to;
};

// How blocks both sides changed are kept: theirs, then a marked callout and ours (a merge the user
// reads), or theirs and ours alone (an older state of the editor carried over a new body).
enum class Collisions { marked, unmarked };

class Merger {
public:
    // `ours` is taken from: every block goes to the result at most once.
    Merger(const std::vector<EditorBlock>& base, std::vector<EditorBlock>& ours, const std::vector<EditorBlock>& theirs,
           Collisions collisions)
        : _base(base), _ours(ours), _theirs(theirs), _oursBlocks(ours), _collisions(collisions) {}

    std::vector<EditorBlock> run();
    bool collided() const { return _collided; }

private:
    Side _base;
    Side _ours;
    Side _theirs;
    std::vector<EditorBlock>& _oursBlocks;
    Collisions _collisions;
    std::vector<EditorBlock> _out;
    bool _collided = false;

    bool same(const Side& x, Range rx, const Side& y, Range ry) const;
    void take(const Side& side, Range r);
    void collide(Range t, Range o);
    void chunk(Range b, Range o, Range t);
};

bool Merger::same(const Side& x, Range rx, const Side& y, Range ry) const {
    if (rx.to - rx.from != ry.to - ry.from) return false;
    for (int k = 0; k < rx.to - rx.from; ++k)
        if (!sameBlock(x, rx.from + k, y, ry.from + k)) return false;
    return true;
}

void Merger::take(const Side& side, Range r) {
    for (int k = r.from; k < r.to; ++k) {
        if (&side == &_ours) {
            _out.push_back(std::move(_oursBlocks[std::size_t(k)]));
        } else {
            _out.push_back(side.at(k));
        }
    }
}

// Their blocks stay where they are; ours follow them after a marked callout. One side that only
// removed blocks the other changed loses nothing by keeping the other's.
void Merger::collide(Range t, Range o) {
    take(_theirs, t);
    if (t.from == t.to || o.from == o.to) {
        take(_ours, o);
        return;
    }
    _collided = true;
    if (_collisions == Collisions::marked)
        _out.push_back(createBlock(BlockType::callout, AttributedText(QString::fromUtf8(mergeCollisionNotice)), false,
                                   QStringLiteral("⚠️")));
    take(_ours, o);
}

// One region between blocks that neither side changed.
void Merger::chunk(Range b, Range o, Range t) {
    if (same(_ours, o, _base, b)) return take(_theirs, t);
    if (same(_theirs, t, _base, b) || same(_ours, o, _theirs, t)) return take(_ours, o);
    const int n = b.to - b.from;
    // Blocks edited in place on both sides: each block on its own.
    if (n > 1 && o.to - o.from == n && t.to - t.from == n) {
        for (int k = 0; k < n; ++k) chunk({b.from + k, b.from + k + 1}, {o.from + k, o.from + k + 1}, {t.from + k, t.from + k + 1});
        return;
    }
    // The part of the region each side changed, in the base's blocks: when the two do not meet,
    // both changes are made.
    const auto changed = [&](const Side& side, Range r) {
        int head = 0;
        while (head < n && head < r.to - r.from && sameBlock(side, r.from + head, _base, b.from + head)) ++head;
        int tail = 0;
        while (tail < n - head && tail < r.to - r.from - head &&
               sameBlock(side, r.to - 1 - tail, _base, b.to - 1 - tail))
            ++tail;
        // In base blocks, then in the side's own.
        return std::pair(Range{b.from + head, b.to - tail}, Range{r.from + head, r.to - tail});
    };
    const auto [baseO, newO] = changed(_ours, o);
    const auto [baseT, newT] = changed(_theirs, t);
    const bool apart = baseO.to <= baseT.from || baseT.to <= baseO.from;
    // Both only added blocks at one place: theirs first, then ours, nothing changed twice.
    if (baseO.from == baseO.to && baseT.from == baseT.to && baseO.from == baseT.from) {
        take(_base, {b.from, baseO.from});
        take(_theirs, newT);
        take(_ours, newO);
        take(_base, {baseO.to, b.to});
        return;
    }
    if (apart) {
        const bool oursFirst = baseO.to <= baseT.from;
        const auto [firstBase, firstNew] = oursFirst ? std::pair(baseO, newO) : std::pair(baseT, newT);
        const auto [secondBase, secondNew] = oursFirst ? std::pair(baseT, newT) : std::pair(baseO, newO);
        take(_base, {b.from, firstBase.from});
        take(oursFirst ? _ours : _theirs, firstNew);
        take(_base, {firstBase.to, secondBase.from});
        take(oursFirst ? _theirs : _ours, secondNew);
        take(_base, {secondBase.to, b.to});
        return;
    }
    collide(t, o);
}

std::vector<EditorBlock> Merger::run() {
    const std::vector<int> toOurs = match(_base, _ours);
    const std::vector<int> toTheirs = match(_base, _theirs);
    const int nb = _base.size();
    int i = 0, o = 0, t = 0;
    for (;;) {
        int j = i;
        while (j < nb && (toOurs[std::size_t(j)] < 0 || toTheirs[std::size_t(j)] < 0)) ++j;
        const int oEnd = j < nb ? toOurs[std::size_t(j)] : _ours.size();
        const int tEnd = j < nb ? toTheirs[std::size_t(j)] : _theirs.size();
        chunk({i, j}, {o, oEnd}, {t, tEnd});
        if (j == nb) break;
        // A block neither side changed: ours, which holds the same.
        take(_ours, {oEnd, oEnd + 1});
        i = j + 1;
        o = oEnd + 1;
        t = tEnd + 1;
    }
    return std::move(_out);
}

}  // namespace

MergedBody mergeNoteBodies(const QString& base, const QString& ours, const QString& theirs) {
    if (ours == base || ours == theirs) return MergedBody{theirs, false};
    if (theirs == base) return MergedBody{ours, false};
    const std::vector<EditorBlock> b = parseMarkdownToBlocks(base);
    std::vector<EditorBlock> o = parseMarkdownToBlocks(ours);
    const std::vector<EditorBlock> t = parseMarkdownToBlocks(theirs);
    Merger merger(b, o, t, Collisions::marked);
    const std::vector<EditorBlock> merged = merger.run();
    return MergedBody{serializeBlocksToMarkdown(merged), merger.collided()};
}

std::vector<EditorBlock> mergeBlocks(const std::vector<EditorBlock>& base, std::vector<EditorBlock> ours,
                                     const std::vector<EditorBlock>& theirs) {
    return Merger(base, ours, theirs, Collisions::unmarked).run();
}

std::vector<int> matchBlocks(const std::vector<EditorBlock>& from, const std::vector<EditorBlock>& to) {
    return match(Side(from), Side(to));
}

QStringList mergeNoteTags(const QStringList& base, const QStringList& ours, const QStringList& theirs) {
    QStringList out;
    for (const QString& tag : theirs)
        if (!(base.contains(tag) && !ours.contains(tag))) out.append(tag);
    for (const QString& tag : ours)
        if (!base.contains(tag) && !out.contains(tag)) out.append(tag);
    return out;
}

}  // namespace tamvo::editor
