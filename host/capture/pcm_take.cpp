#include "pcm_take.h"

#include "audio_measures.h"

#include "os/audio_input.h"

#include <algorithm>
#include <stdexcept>

namespace tamvo {

void PCMAccumulator::append(const QByteArray& chunk) {
    std::lock_guard guard(_lock);
    _chunks.push_back(chunk);
}

QByteArray PCMAccumulator::takeAll() {
    std::lock_guard guard(_lock);
    qsizetype total = 0;
    for (const QByteArray& chunk : _chunks) total += chunk.size();
    QByteArray all;
    all.reserve(total);
    for (const QByteArray& chunk : _chunks) all.append(chunk);
    _chunks.clear();
    return all;
}

void PCMAccumulator::clear() {
    std::lock_guard guard(_lock);
    _chunks.clear();
}

RecordGate::RecordGate(std::shared_ptr<PCMAccumulator> accumulator) : _accumulator(std::move(accumulator)) {}

void RecordGate::reset(bool commitImmediately) {
    {
        std::lock_guard guard(_lock);
        _committed = commitImmediately;
        _preroll.clear();
    }
    _accumulator->clear();
}

void RecordGate::ingest(const QByteArray& chunk) {
    {
        std::lock_guard guard(_lock);
        if (!_committed) {
            _preroll.append(chunk);
            if (_preroll.size() > prerollLimit) _preroll.remove(0, _preroll.size() - prerollLimit);
            return;
        }
    }
    _accumulator->append(chunk);
}

bool RecordGate::commit() {
    std::lock_guard guard(_lock);
    if (_committed) return false;
    _committed = true;
    if (!_preroll.isEmpty()) _accumulator->append(_preroll);
    _preroll.clear();
    return true;
}

bool RecordGate::isCommitted() {
    std::lock_guard guard(_lock);
    return _committed;
}

void TapStats::note(const os::AudioBuffer& buffer, bool extracted) {
    // Measured before the lock, so the lock covers only the counters.
    const float level = rmsPublic(buffer);
    const float peak = inputAbsMaxPublic(buffer);
    std::lock_guard guard(_lock);
    ++_counters.buffers;
    if (!extracted) ++_counters.emptyExtracts;
    _counters.rmsMax = std::max(_counters.rmsMax, level);
    _counters.inputAbsMax = std::max(_counters.inputAbsMax, peak);
    _counters.sampleRate = wholeSampleRate(buffer.format.sampleRate);
    _counters.channels = buffer.format.channelCount;
    _counters.commonFormat = commonFormatCode(buffer.format.sampleFormat);
}

void TapStats::zero() {
    std::lock_guard guard(_lock);
    _counters = Snapshot{};
}

TapStats::Snapshot TapStats::snapshot() const {
    std::lock_guard guard(_lock);
    return _counters;
}

namespace {

void wavPut32(QByteArray& out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
                           static_cast<char>((value >> 16) & 0xff), static_cast<char>((value >> 24) & 0xff)};
    out.append(bytes, 4);
}

void wavPut16(QByteArray& out, uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
    out.append(bytes, 2);
}

}  // namespace

QByteArray makeWAV(const QByteArray& pcmInt16LE, uint32_t sampleRate, uint16_t channels) {
    constexpr qint64 kLargest = qint64{0xFFFFFFFF} - 36;
    const qint64 n = pcmInt16LE.size();
    if (n > kLargest) throw std::length_error("PCM too large for a WAV image");

    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + n));
    out.append("RIFF", 4);
    wavPut32(out, static_cast<uint32_t>(n + 36));
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    wavPut32(out, 16);
    wavPut16(out, 1);
    wavPut16(out, channels);
    wavPut32(out, sampleRate);
    wavPut32(out, static_cast<uint32_t>(uint64_t{sampleRate} * channels * 2));
    wavPut16(out, static_cast<uint16_t>(channels * 2));
    wavPut16(out, 16);
    out.append("data", 4);
    wavPut32(out, static_cast<uint32_t>(n));
    out.append(pcmInt16LE);
    return out;
}

}  // namespace tamvo
