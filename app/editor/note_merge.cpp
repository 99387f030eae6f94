#include "editor/note_merge.h"

#include "editor/block_markdown.h"

#include <QHash>
#include <QSet>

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
    // Copies of one block share their text: no need to read it.
    const bool sameText = a.inline_.plain.size() == b.inline_.plain.size() &&
                          (a.inline_.plain.constData() == b.inline_.plain.constData() || a.inline_.plain == b.inline_.plain);
    return a.type == b.type && sameText && a.inline_.attrs == b.inline_.attrs && a.checked == b.checked &&
           a.calloutIcon == b.calloutIcon && a.codeLang == b.codeLang && a.tableRows == b.tableRows &&
           a.columnMarkdowns == b.columnMarkdowns && a.listNumber == b.listNumber;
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

// Differences beyond this many between two bodies are not looked into: the blocks between the
// common beginning and end are merged as one region.
constexpr int kMostDifferences = 2000;

// For each block of `a`, the block of `b` it stays as (or -1): a longest common subsequence, found
// with Myers' shortest edit script, whose cost grows with the differences, not with the length.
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
    const int n = na - head - tail;
    const int m = nb - head - tail;
    if (n == 0 || m == 0) return out;
    const int most = std::min(n + m, kMostDifferences);
    // furthest[k + most]: how far along `a` the path on diagonal k reaches; one copy per step.
    std::vector<int> furthest(std::size_t(2 * most + 3), 0);
    std::vector<std::vector<int>> steps;
    const auto at = [&](int k) -> int& { return furthest[std::size_t(k + most + 1)]; };
    int found = -1;
    for (int d = 0; d <= most && found < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = k == -d || (k != d && at(k - 1) < at(k + 1)) ? at(k + 1) : at(k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && sameBlock(a, head + x, b, head + y)) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x >= n && y >= m) found = d;
        }
        steps.emplace_back(furthest.begin() + (most + 1 - d), furthest.begin() + (most + 2 + d));
    }
    if (found < 0) return out;
    // Back from the end along the steps: every diagonal run is a match.
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& before = steps[std::size_t(d - 1)];
        const auto prior = [&](int k) { return before[std::size_t(k + d - 1)]; };
        const int k = x - y;
        const int priorK = k == -d || (k != d && prior(k - 1) < prior(k + 1)) ? k + 1 : k - 1;
        const int priorX = prior(priorK);
        const int priorY = priorX - priorK;
        while (x > priorX && y > priorY) {
            --x;
            --y;
            out[std::size_t(head + x)] = head + y;
        }
        x = priorX;
        y = priorY;
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        out[std::size_t(head + x)] = head + y;
    }
    return out;
}

// The same for versions of one editor's blocks, which keep their ids: a block stays as the block of
// `b` with its id and its content, in the same order (the longest such run when blocks were moved).
std::vector<int> matchById(const Side& a, const QHash<QString, int>& idsOfA, const Side& b) {
    std::vector<int> out(std::size_t(a.size()), -1);
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(std::size_t(b.size()));
    for (int j = 0; j < b.size(); ++j) {
        const int i = idsOfA.value(b.at(j).id, -1);
        if (i >= 0 && sameBlock(a, i, b, j)) pairs.emplace_back(i, j);
    }
    // The longest run of pairs whose `a` side rises too.
    std::vector<int> tails;
    std::vector<int> tailAt;
    std::vector<int> previous(pairs.size(), -1);
    for (int p = 0; p < int(pairs.size()); ++p) {
        const int i = pairs[std::size_t(p)].first;
        const auto slot = std::lower_bound(tails.begin(), tails.end(), i);
        const int length = int(slot - tails.begin());
        if (length > 0) previous[std::size_t(p)] = tailAt[std::size_t(length - 1)];
        if (slot == tails.end()) {
            tails.push_back(i);
            tailAt.push_back(p);
        } else {
            *slot = i;
            tailAt[std::size_t(length)] = p;
        }
    }
    for (int p = tailAt.empty() ? -1 : tailAt.back(); p >= 0; p = previous[std::size_t(p)])
        out[std::size_t(pairs[std::size_t(p)].first)] = pairs[std::size_t(p)].second;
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

    // With the blocks of base matched to ours and to theirs; by content when none are given.
    std::vector<EditorBlock> run(std::vector<int> toOurs = {}, const std::vector<int>* toTheirs = nullptr);
    bool collided() const { return _collided; }

private:
    Side _base;
    Side _ours;
    Side _theirs;
    std::vector<EditorBlock>& _oursBlocks;
    Collisions _collisions;
    std::vector<EditorBlock> _out;
    // Ids of blocks copied from base or theirs: one of ours may hold the same.
    QSet<QString> _copiedIds;
    bool _collided = false;

    bool same(const Side& x, Range rx, const Side& y, Range ry) const;
    void take(const Side& side, Range r);
    void collide(Range b, Range t, Range o);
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
            _copiedIds.insert(side.at(k).id);
        }
    }
}

// Their blocks stay where they are; ours follow them after a marked callout. Where one side removed
// the whole region, the other's blocks it changed or added stay, since nothing is lost by keeping
// them, and those it left as they were go, as the one side wanted.
void Merger::collide(Range b, Range t, Range o) {
    if (t.from == t.to || o.from == o.to) {
        const Side& other = t.from == t.to ? _ours : _theirs;
        const Range r = t.from == t.to ? o : t;
        std::vector<EditorBlock> region;
        std::vector<EditorBlock> baseRegion;
        for (int k = r.from; k < r.to; ++k) region.push_back(other.at(k));
        for (int k = b.from; k < b.to; ++k) baseRegion.push_back(_base.at(k));
        const std::vector<int> unchanged = match(Side(region), Side(baseRegion));
        for (int k = r.from; k < r.to; ++k)
            if (unchanged[std::size_t(k - r.from)] < 0) take(other, {k, k + 1});
        return;
    }
    take(_theirs, t);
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
    collide(b, t, o);
}

std::vector<EditorBlock> Merger::run(std::vector<int> toOurs, const std::vector<int>* givenToTheirs) {
    if (toOurs.empty() && _base.size() > 0) toOurs = match(_base, _ours);
    const std::vector<int> matchedToTheirs = givenToTheirs ? std::vector<int>() : match(_base, _theirs);
    const std::vector<int>& toTheirs = givenToTheirs ? *givenToTheirs : matchedToTheirs;
    _out.reserve(std::size_t(_ours.size() + _theirs.size()));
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
    // A block copied beside our own copy of it: the later one is a block of its own.
    if (!_copiedIds.isEmpty()) {
        QSet<QString> seen;
        for (EditorBlock& b : _out) {
            if (!_copiedIds.contains(b.id)) continue;
            if (seen.contains(b.id)) b.id = generateBlockId();
            seen.insert(b.id);
        }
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

BlockRebase::BlockRebase(const std::vector<EditorBlock>& base, const std::vector<EditorBlock>& theirs)
    : _base(base), _theirs(theirs) {
    _idsOfBase.reserve(qsizetype(base.size()));
    for (int i = 0; i < int(base.size()); ++i) _idsOfBase.insert(base[std::size_t(i)].id, i);
    _baseToTheirs = matchById(Side(base), _idsOfBase, Side(theirs));
}

std::vector<EditorBlock> BlockRebase::apply(std::vector<EditorBlock> ours) const {
    std::vector<int> toOurs = matchById(Side(_base), _idsOfBase, Side(ours));
    return Merger(_base, ours, _theirs, Collisions::unmarked).run(std::move(toOurs), &_baseToTheirs);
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
