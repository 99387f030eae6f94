// The block editor's logic at note sizes up to 5,000 blocks: opening a note (reading the body,
// making one text controller per block) and one keystroke (the field's edit, the block's text, the
// trigger checks, the controllers' synchronisation and the whole body written for the owner).
// Targets: opening a 5,000-block note under 100 ms, a keystroke in it under 16 ms (one frame).
// Then a body from another device taken by such a note with a full undo history.
#include "editor/block_editor_controller.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace {

using namespace tamvo::editor;

// A mixed note: paragraphs with marks, links and mentions, lists, to-dos, quotes, tables, code,
// columns, and text that the writer escapes.
QString makeBody(int blocks) {
    QStringList parts;
    for (int i = 0; i < blocks; ++i) {
        switch (i % 9) {
        case 0: parts.append(QStringLiteral("Paragraph %1 with **bold *nested* text**, a [link](https://example.org/%1) "
                                            "and [@Plan %1](note:n_%1).\nA second line ~~struck~~ `code`.").arg(i)); break;
        case 1: parts.append(QStringLiteral("- bullet item %1 with *italic*").arg(i)); break;
        case 2: parts.append(QStringLiteral("1. numbered item %1").arg(i)); break;
        case 3: parts.append(QStringLiteral("- [x] done task %1").arg(i)); break;
        case 4: parts.append(QStringLiteral("> quoted %1\n> more quote").arg(i)); break;
        case 5: parts.append(QStringLiteral("| Name | Status |\n| --- | --- |\n| row %1 | open |").arg(i)); break;
        case 6: parts.append(QStringLiteral("```js\nconst x = %1;\n```").arg(i)); break;
        case 7: parts.append(QStringLiteral(":::columns 2\n:::col\nleft %1\n:::\n:::col\nright\n:::\n:::").arg(i)); break;
        default: parts.append(QStringLiteral("\\# %1 2\\*3 and \\- looks like markup").arg(i)); break;
        }
    }
    return parts.join(QStringLiteral("\n\n"));
}

void BM_OpenNote(benchmark::State& state) {
    const QString body = makeBody(int(state.range(0)));
    for (auto _ : state) {
        BlockEditorController editor(body);
        benchmark::DoNotOptimize(editor.lastMarkdown().size());
    }
    state.counters["blocks"] = double(state.range(0));
}
BENCHMARK(BM_OpenNote)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One keystroke in the middle paragraph, as the field hands it over: a typed letter, then on the
// next iteration Backspace taking it back, so that the note keeps its size.
void BM_Keystroke(benchmark::State& state) {
    BlockEditorController editor(makeBody(int(state.range(0))));
    int emitted = 0;
    editor.onChanged = [&emitted](const QString&) { ++emitted; };
    const auto& blocks = editor.blocks().blocks();
    std::size_t middle = blocks.size() / 2;
    while (blocks[middle].type != BlockType::paragraph) ++middle;
    AttributedEditingController& field = *editor.field(blocks[middle].id);
    const QString original = field.text();
    const int at = int(original.indexOf(u' ')) + 1;
    QString typed = original;
    typed.insert(at, u'a');
    editor.setFieldFocused(blocks[middle].id, true);
    bool letter = true;
    for (auto _ : state) {
        if (letter) {
            field.setValue({typed, TextSelection::caret(at + 1), {}});
        } else {
            field.setValue({original, TextSelection::caret(at), {}});
        }
        letter = !letter;
    }
    state.counters["emitted"] = double(emitted);
}
BENCHMARK(BM_Keystroke)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Enter in the middle of a 5,000-block note: the split with its undo step, the rebuild and the body.
void BM_EnterAndUndo(benchmark::State& state) {
    BlockEditorController editor(makeBody(int(state.range(0))));
    const auto& blocks = editor.blocks().blocks();
    const QString id = blocks[blocks.size() / 2].id;
    editor.setFieldFocused(id, true);
    for (auto _ : state) {
        editor.field(id)->setSelection(TextSelection::caret(1));
        editor.handleKey(id, KeyPress{Qt::Key_Return, false, true});
        editor.handleKey(id, KeyPress{Qt::Key_Z, true});
    }
}
BENCHMARK(BM_EnterAndUndo)->Arg(5000)->Unit(benchmark::kMillisecond);

// A body from another device (one block added at the end) taken by a 5,000-block note whose history
// holds a full 100 steps of typing: every step is carried onto the new body. Target: under 100 ms.
void BM_FollowWithFullHistory(benchmark::State& state) {
    const QString body = makeBody(int(state.range(0)));
    double undoMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BlockEditorController editor(body);
        const std::vector<EditorBlock>& blocks = editor.blocks().blocks();
        // Typing in 100 blocks in turn: a step each.
        for (std::size_t i = 0; editor.blocks().undoDepth() < BlockController::undoLimit; i += 37) {
            const EditorBlock& b = blocks[i % blocks.size()];
            if (b.type != BlockType::paragraph) continue;
            AttributedEditingController& field = *editor.field(b.id);
            field.setValue({field.text() + u'!', TextSelection::caret(int(field.text().size()) + 1), {}});
        }
        const QString followed = editor.lastMarkdown() + QStringLiteral("\n\nAdded on another device");
        state.ResumeTiming();
        editor.followMarkdown(followed);
        benchmark::DoNotOptimize(editor.blocks().undoDepth());
        // The first undo after it carries its step over the body followed.
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        editor.handleKey(blocks.front().id, KeyPress{Qt::Key_Z, true});
        undoMs = std::max(undoMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.ResumeTiming();
    }
    state.counters["longest_undo_after_ms"] = undoMs;
}
BENCHMARK(BM_FollowWithFullHistory)->Arg(5000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
