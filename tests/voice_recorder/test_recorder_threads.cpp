#include "recorder_test_support.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

namespace tamvo::test {
namespace test_recorder_threads {

class RecorderThreads : public RecorderFixture {};

// The tap runs on the feeding thread while the main thread stops, restarts and resets the
// recorder as fast as it can. Run under AddressSanitizer this shows no use after free; in any
// build every delivered buffer reaches the chunk callback and the recorder is whole afterwards.
TEST_F(RecorderThreads, TheTapRunsOnAnAudioThreadWhileTheMainThreadStopsAndResets) {
    std::atomic<int> chunks{0};
    recorder->onPCMChunk = [&](const QByteArray& pcm) {
        if (pcm.size() == 1366) ++chunks;
    };
    recorder->start(true);

    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    std::thread feeder([&] {
        for (int attempt = 0; attempt < 500000 && delivered < 300; ++attempt) {
            if (microphone->feedTone(300, 0.4f, 2048)) ++delivered;
        }
        done = true;
    });
    int step = 0;
    while (!done) {
        QCoreApplication::processEvents();
        switch (step++ % 5) {
        case 0:
            try {
                recorder->stop();
            } catch (const VoiceRecorderError&) {
            }
            break;
        case 1: recorder->start(true); break;
        case 2: recorder->hardResetEngine(QStringLiteral("cancel")); break;
        case 3: recorder->start(false); break;
        default: recorder->recoverAfterDeviceChange(); break;
        }
    }
    feeder.join();
    settle();

    EXPECT_EQ(delivered.load(), 300);
    EXPECT_EQ(chunks.load(), delivered.load());
    EXPECT_GT(step, 5);

    // Nothing of the busy period leaks into the next take.
    recorder->start(true);
    feedTone(48000, 1920, 0.4f);
    EXPECT_EQ(recorder->stop().size(), 32044);
}

}  // namespace test_recorder_threads
}  // namespace tamvo::test
