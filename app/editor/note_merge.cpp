#include "editor/note_merge.h"

#include "editor/block_markdown.h"

#include <algorithm>
#include <vector>

namespace tamvo::editor {

const char* const mergeCollisionNotice = "This part was also changed elsewhere at the same time. Your version follows:";

namespace {

// Matching beyond this many pairs of changed blocks is left out: the blocks between are merged
// as one region.
constexpr std::size_t kMatchCells = 4'000'000;

struct Side {
    std::vector<EditorBlock> blocks;
    QStringList keys;
};

// A block as it is written on its own: what the comparison of two versions of a body looks at.
Side read(const QString& markdown) {
    Side side{parseMarkdownToBlocks(markdown), {}};
    for (const EditorBlock& b : side.blocks) {
        const bool empty = b.type == BlockType::paragraph && b.inline_.plain.isEmpty();
        side.keys.append(empty ? QStringLiteral("\\") : serializeBlocksToMarkdown({b}));
    }
    return side;
}

// For each block of `a`, the block of `b` it stays as (or -1): a longest common subsequence.
std::vector<int> match(const QStringList& a, const QStringList& b) {
    const int na = int(a.size());
    const int nb = int(b.size());
    std::vector<int> out(std::size_t(na), -1);
    int head = 0;
    while (head < na && head < nb && a[head] == b[head]) {
        out[std::size_t(head)] = head;
        ++head;
    }
    int tail = 0;
    while (tail < na - head && tail < nb - head && a[na - 1 - tail] == b[nb - 1 - tail]) {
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
            at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (int i = 0, j = 0; i < ma && j < mb;) {
        if (a[head + i] == b[head + j]) {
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

class Merger {
public:
    Merger(const QString& base, const QString& ours, const QString& theirs)
        : _base(read(base)), _ours(read(ours)), _theirs(read(theirs)) {}

    MergedBody run();

private:
    Side _base;
    Side _ours;
    Side _theirs;
    std::vector<EditorBlock> _out;
    bool _collided = false;

    bool same(const Side& x, Range rx, const Side& y, Range ry) const;
    void take(const Side& side, Range r);
    void collide(Range b, Range t, Range o);
    void chunk(Range b, Range o, Range t);
};

bool Merger::same(const Side& x, Range rx, const Side& y, Range ry) const {
    if (rx.to - rx.from != ry.to - ry.from) return false;
    for (int k = 0; k < rx.to - rx.from; ++k)
        if (x.keys[rx.from + k] != y.keys[ry.from + k]) return false;
    return true;
}

void Merger::take(const Side& side, Range r) {
    for (int k = r.from; k < r.to; ++k) _out.push_back(side.blocks[std::size_t(k)]);
}

// Their blocks stay where they are; ours follow them after a marked callout. Where one side removed
// the whole region, the other's blocks it changed or added stay, since nothing is lost by keeping
// them, and those it left as they were go, as the one side wanted.
void Merger::collide(Range b, Range t, Range o) {
    if (t.from == t.to || o.from == o.to) {
        const Side& other = t.from == t.to ? _ours : _theirs;
        const Range r = t.from == t.to ? o : t;
        const std::vector<int> unchanged = match(other.keys.mid(r.from, r.to - r.from), _base.keys.mid(b.from, b.to - b.from));
        for (int k = r.from; k < r.to; ++k)
            if (unchanged[std::size_t(k - r.from)] < 0) _out.push_back(other.blocks[std::size_t(k)]);
        return;
    }
    take(_theirs, t);
    _collided = true;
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
        while (head < n && head < r.to - r.from && side.keys[r.from + head] == _base.keys[b.from + head]) ++head;
        int tail = 0;
        while (tail < n - head && tail < r.to - r.from - head &&
               side.keys[r.to - 1 - tail] == _base.keys[b.to - 1 - tail])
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
    collide(b, t, o);
}

MergedBody Merger::run() {
    const std::vector<int> toOurs = match(_base.keys, _ours.keys);
    const std::vector<int> toTheirs = match(_base.keys, _theirs.keys);
    const int nb = int(_base.keys.size());
    int i = 0, o = 0, t = 0;
    for (;;) {
        int j = i;
        while (j < nb && (toOurs[std::size_t(j)] < 0 || toTheirs[std::size_t(j)] < 0)) ++j;
        const int oEnd = j < nb ? toOurs[std::size_t(j)] : int(_ours.keys.size());
        const int tEnd = j < nb ? toTheirs[std::size_t(j)] : int(_theirs.keys.size());
        chunk({i, j}, {o, oEnd}, {t, tEnd});
        if (j == nb) break;
        _out.push_back(_theirs.blocks[std::size_t(tEnd)]);
        i = j + 1;
        o = oEnd + 1;
        t = tEnd + 1;
    }
    return MergedBody{serializeBlocksToMarkdown(_out), _collided};
}

}  // namespace

MergedBody mergeNoteBodies(const QString& base, const QString& ours, const QString& theirs) {
    if (ours == base || ours == theirs) return MergedBody{theirs, false};
    if (theirs == base) return MergedBody{ours, false};
    return Merger(base, ours, theirs).run();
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
