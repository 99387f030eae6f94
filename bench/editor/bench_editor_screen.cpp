// A keystroke in the note screen, not only in its editor: the header, chips and panels around the
// editor take part, as they do in the desk. Reports the median time of a key handled to the end.
#include "api/tamvo_client.h"
#include "clock/virtual_clock.h"
#include "screens/notes/note_editor_view.h"
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/rich_block_field.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

QString makeBody(int blocks) {
    QStringList parts;
    for (int i = 0; i < blocks; ++i)
        parts.append(i % 3 == 0 ? QStringLiteral("Paragraph %1 with **bold** and a [link](https://example.org)").arg(i)
                     : i % 3 == 1 ? QStringLiteral("- item %1").arg(i)
                                  : QStringLiteral("## Heading %1").arg(i));
    return parts.join(QStringLiteral("\n\n"));
}

void BM_TypeIntoNoteScreen(benchmark::State& state) {
    // The autosave waits on this clock, which never moves: no request leaves.
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped(clock);
    tamvo::NoteEditorInputs inputs;
    inputs.note.id = QStringLiteral("n1");
    inputs.note.title = QStringLiteral("Long note");
    inputs.note.body = makeBody(int(state.range(0)));
    inputs.note.version = 1;
    for (int i = 0; i < 200; ++i) {
        tamvo::WorkspaceNote other;
        other.id = QStringLiteral("o%1").arg(i);
        other.title = QStringLiteral("Other %1").arg(i);
        other.parentId = i % 10 == 0 ? std::optional<QString>(QStringLiteral("n1")) : std::nullopt;
        inputs.notes.push_back(other);
    }
    inputs.notes.push_back(inputs.note);
    // The edit still waiting when the screen closes goes to an address where nothing listens.
    inputs.client = std::make_shared<tamvo::TamvoClient>(
        QStringLiteral("http://127.0.0.1:9/api/v1"),
        []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("none")); });
    tamvo::NoteEditorView view(inputs);
    view.resize(1200, 900);
    view.show();
    QApplication::processEvents();
    auto* editor = view.editor();
    const auto& blocks = editor->controller().blocks().blocks();
    QWidget* field = editor->showBlock(blocks[blocks.size() / 2 - (blocks.size() / 2) % 3].id)->field();
    field->setFocus();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    std::vector<double> times;
    bool letter = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                        letter ? QStringLiteral("a") : QString());
        QApplication::sendEvent(field, &press);
        QApplication::processEvents();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        letter = !letter;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["blocks"] = double(state.range(0));
}
BENCHMARK(BM_TypeIntoNoteScreen)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
