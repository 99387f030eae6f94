// Reading and writing note bodies, and the controller's edit of one block at several note sizes.
// BM_Reference_ScanBody (one pass over the same text) is the yardstick for the ratios.
#include "editor/block_controller.h"
#include "editor/block_markdown.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

using namespace tamvo::editor;

// A mixed note of about `blocks` blocks: paragraphs with marks, links and mentions, lists, quotes,
// tables, code and columns.
QString makeBody(int blocks) {
    QStringList parts;
    for (int i = 0; i < blocks; ++i) {
        switch (i % 8) {
        case 0: parts.append(QStringLiteral("Paragraph %1 with **bold *nested* text**, a [link](https://example.org/%1) "
                                            "and [@Plan %1](note:n_%1) in the middle.\nA second line ~~struck~~ `code`.").arg(i)); break;
        case 1: parts.append(QStringLiteral("- bullet item %1 with *italic*").arg(i)); break;
        case 2: parts.append(QStringLiteral("1. numbered item %1").arg(i)); break;
        case 3: parts.append(QStringLiteral("- [x] done task %1").arg(i)); break;
        case 4: parts.append(QStringLiteral("> quoted %1\n> more quote").arg(i)); break;
        case 5: parts.append(QStringLiteral("| Name | Status |\n| --- | --- |\n| row %1 | open |").arg(i)); break;
        case 6: parts.append(QStringLiteral("```js\nconst x = %1;\nconsole.log(x);\n```").arg(i)); break;
        default: parts.append(QStringLiteral(":::columns 2\n:::col\nleft %1\n:::\n:::col\nright\n:::\n:::").arg(i)); break;
        }
    }
    return parts.join(QStringLiteral("\n\n"));
}

// Enough blocks for about one megabyte of UTF-16 text... measured in characters of markdown.
QString makeMegabyteBody() {
    QString body = makeBody(8);
    int blocks = 8;
    while (body.size() < 1'000'000) {
        blocks *= 2;
        body = makeBody(blocks);
    }
    return body.left(body.lastIndexOf(QStringLiteral("\n\n"), 1'000'000));
}

const QString& megabyte() {
    static const QString body = makeMegabyteBody();
    return body;
}

const QString& fiveThousand() {
    static const QString body = makeBody(5000);
    return body;
}

void BM_Reference_ScanBody(benchmark::State& state) {
    const QString& body = megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(body.count(u'\n'));
    state.SetBytesProcessed(state.iterations() * body.size() * 2);
}
BENCHMARK(BM_Reference_ScanBody)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state, const QString& (*body)()) {
    const QString& text = body();
    for (auto _ : state) benchmark::DoNotOptimize(parseMarkdownToBlocks(text));
    state.counters["chars"] = double(text.size());
    state.counters["blocks"] = double(parseMarkdownToBlocks(text).size());
}

void BM_Write(benchmark::State& state, const QString& (*body)()) {
    const std::vector<EditorBlock> blocks = parseMarkdownToBlocks(body());
    for (auto _ : state) benchmark::DoNotOptimize(serializeBlocksToMarkdown(blocks));
    state.counters["blocks"] = double(blocks.size());
}

BENCHMARK_CAPTURE(BM_Read, megabyte, &megabyte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, megabyte, &megabyte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, fiveThousandBlocks, &fiveThousand)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, fiveThousandBlocks, &fiveThousand)->Unit(benchmark::kMillisecond);

// One keystroke in the middle block: the controller's share, which must not grow with the note.
void BM_EditOneBlock(benchmark::State& state) {
    BlockController controller(parseMarkdownToBlocks(makeBody(int(state.range(0)))));
    const EditorBlock& middle = controller.blocks()[controller.blocks().size() / 2];
    const QString id = middle.id;
    const AttributedText original = middle.inline_;
    const int at = original.length() / 2;
    AttributedText typed = original;
    typed.insert(at, QStringLiteral("a"));
    // Type a letter, then take it back: the block's text keeps its size however long the run.
    for (auto _ : state) {
        controller.setInline(id, typed);
        controller.setInline(id, original);
    }
    state.counters["blocks"] = double(controller.blocks().size());
}
BENCHMARK(BM_EditOneBlock)->Arg(10)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A structural edit (Enter) records an undo step, a copy of the whole list; shown for comparison.
void BM_EnterWithUndoStep(benchmark::State& state) {
    BlockController controller(parseMarkdownToBlocks(makeBody(int(state.range(0)))));
    for (auto _ : state) {
        const EditorBlock& middle = controller.blocks()[controller.blocks().size() / 2];
        controller.handleEnter(middle.id, middle.inline_.length() / 2);
        state.PauseTiming();
        controller.undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EnterWithUndoStep)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
