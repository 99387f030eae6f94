// The client's own share of a dictation: from the release that ends the stop gesture (the first
// tap of a double tap: a press and release of the dictation key ends a free-talk take) to the dictated text in the focused field of the application in front, with a UI layer
// that answers "runDictate" at once. Fifty takes of 1.2 s of speech each; for each take two
// durations are measured:
// - "work": the wall time this process spends: the gesture's recognition, stopping the recorder
//   and building the WAV, the product request and answer over the channel, the insertion's
//   clipboard and accessibility work and the key stroke;
// - "waits": the time the road deliberately waits for the other application (the detector's
//   12 ms poll, the activation and clipboard settling waits). The clock layer's virtual clock runs
//   them without delay, so they do not count into "work"; they are reported beside it.
//
//   bench_dictation_road [takes]
#include "dictate_fixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class Road final : public tamvo::test::DictateFixture {
public:
    void TestBody() override {}
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int takes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    Road road;
    road.makeEngine();
    road.applySynced();
    road.engine->armDetector();
    road.settle();
    road.product->answer = uiengine::EncodableMap{{QStringLiteral("text"), QStringLiteral("Dictated words.")}};

    std::vector<double> work;
    std::vector<double> waits;
    int failed = 0;
    for (int take = 0; take < takes; ++take) {
        const auto pasted = [&road] { return road.fieldValue().count(QStringLiteral("Dictated words.")); };
        const qsizetype before = pasted();
        road.startTakeAndSpeak(1200);
        if (road.engine->state() != QLatin1String("listening")) {
            ++failed;
            break;
        }
        // The stop gesture: its first press and release already ends a free-talk take.
        road.events.setModifiers(tamvo::os::EventFlags::option);
        road.run(80);

        const auto virtualStart = road.clock.monotonic();
        QElapsedTimer wall;
        wall.start();
        road.events.setModifiers(0);
        road.settle();
        int steps = 0;
        while (pasted() == before && steps < 5000) {
            road.run(1);
            ++steps;
        }
        const double wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        const double virtualMs =
            static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(road.clock.monotonic() - virtualStart).count()) / 1e3;
        if (steps >= 5000) {
            ++failed;
            break;
        }
        work.push_back(wallMs);
        waits.push_back(virtualMs);
        // Back to idle before the next take.
        road.runUntilState(QStringLiteral("idle"), 3000);
    }
    if (work.empty()) {
        std::fprintf(stderr, "no take reached the field\n");
        return 1;
    }
    std::printf("takes %zu (failed %d)\n", work.size(), failed);
    std::printf("work  p50 %.2f ms  p95 %.2f ms  max %.2f ms\n", percentile(work, 0.5), percentile(work, 0.95),
                *std::max_element(work.begin(), work.end()));
    std::printf("waits p50 %.1f ms  p95 %.1f ms (the road's settling waits, not counted in work)\n",
                percentile(waits, 0.5), percentile(waits, 0.95));
    return failed == 0 ? 0 : 1;
}
