// Opening a note in the editor's widgets (offscreen): the rows of the visible part made, shown and laid
// out. Compared with bench_editor_typing's BM_OpenNote, the controllers' share.
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/note_markdown_view.h"
#include "widgets/note_editor/rich_block_field.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QStringList>

namespace {

QString makeBody(int blocks) {
    QStringList parts;
    for (int i = 0; i < blocks; ++i)
        parts.append(i % 3 == 0 ? QStringLiteral("Paragraph %1 with **bold** and a [link](https://example.org)").arg(i)
                     : i % 3 == 1 ? QStringLiteral("- item %1").arg(i)
                                  : QStringLiteral("## Heading %1").arg(i));
    return parts.join(QStringLiteral("\n\n"));
}

void BM_OpenEditorWidget(benchmark::State& state) {
    const QString body = makeBody(int(state.range(0)));
    for (auto _ : state) {
        tamvo::note_editor::InlineBlockEditor editor(body, QString());
        editor.resize(800, 600);
        editor.show();
        QApplication::processEvents();
    }
    state.counters["blocks"] = double(state.range(0));
}
BENCHMARK(BM_OpenEditorWidget)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One key typed into the middle block's field, then Backspace, each handled to the end.
void BM_TypeIntoEditorWidget(benchmark::State& state) {
    tamvo::note_editor::InlineBlockEditor editor(makeBody(int(state.range(0))), QString());
    editor.resize(800, 600);
    editor.show();
    QApplication::processEvents();
    const auto& blocks = editor.controller().blocks().blocks();
    // The middle block is far below the visible part: it is scrolled to first.
    QWidget* field = editor.showBlock(blocks[blocks.size() / 2 - (blocks.size() / 2) % 3].id)->field();
    field->setFocus();
    // Let the first layout and the deferred drawing of every row settle, and type once, untimed.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    for (const auto key : {Qt::Key_A, Qt::Key_Backspace}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_A ? QStringLiteral("a") : QString());
        QApplication::sendEvent(field, &press);
        QApplication::processEvents();
    }
    bool letter = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                        letter ? QStringLiteral("a") : QString());
        QApplication::sendEvent(field, &press);
        QApplication::processEvents();
        letter = !letter;
    }
}
BENCHMARK(BM_TypeIntoEditorWidget)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Opening a note in the read-only view inside a scroll area, as a reply or a summary shows it.
void BM_OpenReadOnlyView(benchmark::State& state) {
    const QString body = makeBody(int(state.range(0)));
    for (auto _ : state) {
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setWidget(new tamvo::note_editor::NoteMarkdownView(body));
        area.resize(800, 600);
        area.show();
        QApplication::processEvents();
    }
    state.counters["blocks"] = double(state.range(0));
}
BENCHMARK(BM_OpenReadOnlyView)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
