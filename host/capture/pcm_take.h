#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tamvo::os {
struct AudioBuffer;
}

namespace tamvo {

// Where a take's audio waits between the audio thread and the main thread. Each of these has one
// lock; the only nesting is the gate's lock, then the accumulator's, in RecordGate::commit().

// The take's committed PCM chunks, in order.
class PCMAccumulator {
public:
    void append(const QByteArray& chunk);
    // Every chunk concatenated (empty when there are none); the list is emptied.
    QByteArray takeAll();
    void clear();

private:
    std::mutex _lock;
    std::vector<QByteArray> _chunks;
};

// Decides which audio enters the take. Committed, every chunk goes to the accumulator. Not
// committed, chunks roll through a preroll of the last 1.2 s, which becomes the take's first
// chunk when the first speech commits the gate.
class RecordGate {
public:
    // 1.2 s of 16 kHz mono 16-bit audio.
    static constexpr qsizetype prerollLimit = 38400;

    // A new gate is committed with an empty preroll.
    explicit RecordGate(std::shared_ptr<PCMAccumulator> accumulator);

    void reset(bool commitImmediately);
    void ingest(const QByteArray& chunk);
    // False when already committed; otherwise moves the preroll into the take.
    bool commit();
    bool isCommitted();

private:
    std::mutex _lock;
    bool _committed = true;
    QByteArray _preroll;
    std::shared_ptr<PCMAccumulator> _accumulator;
};

// Counters of the running take's tap, for the diagnostics of its WAV.
class TapStats {
public:
    struct Snapshot {
        int buffers = 0;
        int emptyExtracts = 0;
        float rmsMax = 0;
        float inputAbsMax = 0;
        int sampleRate = 0;
        int channels = 0;
        int commonFormat = 0;

        bool operator==(const Snapshot&) const = default;
    };

    // Counts one tap buffer; `extracted` is false when the conversion gave nothing.
    void note(const os::AudioBuffer& buffer, bool extracted);
    void zero();
    Snapshot snapshot() const;

private:
    mutable std::mutex _lock;
    Snapshot _counters;
};

// What the dictation engine reads after a take, to refuse a silent one.
struct RecorderDiagnostics {
    int64_t pcmBytes = 0;
    int64_t durationMs = 0;
    int peak = 0;  // largest absolute sample, 0..32768
    bool speech = false;
    TapStats::Snapshot tap;

    bool operator==(const RecorderDiagnostics&) const = default;
};

// A RIFF/WAVE image: the 44-byte PCM header, then the samples unchanged. Throws
// std::length_error when the samples do not fit the format's 32-bit sizes.
QByteArray makeWAV(const QByteArray& pcmInt16LE, uint32_t sampleRate, uint16_t channels);

}  // namespace tamvo
