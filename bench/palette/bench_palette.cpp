// The command palette with 2,000 notes, 40 tasks and 20 reminders: one arrow key as the search
// field hands it over (the selection moves and its rows are drawn anew), and one typed letter
// (the list filtered and built). An arrow key must stay under 4 ms. Run with
// QT_QPA_PLATFORM=offscreen.
#include "screens/boards/command_palette.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

using namespace tamvo;

constexpr int kNotes = 2000;

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_palette";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroyed among the exit handlers it would outlive the
    // platform's devices it owns.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// Notes in a tree three levels deep (a tenth have parents), tasks and reminders.
void fill(CommandPaletteState& state) {
    std::vector<WorkspaceNote> notes;
    for (int i = 0; i < kNotes; ++i) {
        WorkspaceNote n;
        n.id = QStringLiteral("n%1").arg(i);
        n.title = QStringLiteral("Note %1 on the quarterly planning").arg(i);
        if (i % 10 == 5) n.parentId = QStringLiteral("n%1").arg(i - 5);
        n.updatedAt = QStringLiteral("2026-03-03T10:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0'));
        notes.push_back(n);
    }
    std::vector<WorkspaceTask> tasks;
    for (int i = 0; i < 40; ++i) {
        WorkspaceTask t;
        t.id = QStringLiteral("t%1").arg(i);
        t.title = QStringLiteral("Task %1").arg(i);
        tasks.push_back(t);
    }
    std::vector<WorkspaceReminder> reminders;
    for (int i = 0; i < 20; ++i) {
        WorkspaceReminder r;
        r.id = QStringLiteral("r%1").arg(i);
        r.message = QStringLiteral("Reminder %1").arg(i);
        reminders.push_back(r);
    }
    state.setLists(std::move(notes), std::move(tasks), std::move(reminders));
}

// The application comes first: it must exist before any widget.
struct Application {
    Application() { ensureApplication(); }
};

struct Desk : Application {
    QWidget window;
    CommandPalette* palette;
    Desk() {
        window.resize(1200, 900);
        palette = new CommandPalette(nullptr, {}, &window);
        fill(palette->state());
        window.show();
        QCoreApplication::processEvents();
    }
};

void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
}

void BM_PaletteArrowKey(benchmark::State& state) {
    Desk desk;
    QLineEdit* search = desk.palette->searchField();
    int i = 0;
    for (auto _ : state) {
        press(search, (i++ / 30) % 2 ? Qt::Key_Up : Qt::Key_Down);
        // What the key changed is laid out and drawn before the next key, as the event loop
        // would between two key presses.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    state.counters["limit_ms"] = 4;
}
BENCHMARK(BM_PaletteArrowKey)->Unit(benchmark::kMillisecond);

void BM_PaletteTypedLetter(benchmark::State& state) {
    Desk desk;
    const QStringList queries{QStringLiteral("n"), QStringLiteral("no"), QStringLiteral("not"), QStringLiteral("note 1")};
    int i = 0;
    for (auto _ : state) {
        desk.palette->state().setQuery(queries[i++ % queries.size()]);
        desk.window.repaint();
    }
}
BENCHMARK(BM_PaletteTypedLetter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
