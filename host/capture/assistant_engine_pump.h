#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tamvo {

// Streams the PCM of one spoken assistant take to the UI layer while the user speaks, as
// "appendAssistantAudio" calls of at most 3200 bytes (100 ms of 16 kHz mono 16-bit audio), one
// call at a time and in the order the audio arrived. The flags and the backlog live on the pump's
// own serial queue (a worker thread, "com.tamvo.assistant-audio"); the recorder's tap thread only
// tests a buffer for emptiness and queues it; the calls themselves go out on the main thread.
//
// Each start() opens a new take with its own number. Calls that name a take act only while it is
// the current one, so the late answer or the late live decision of an ended take never touches
// the stream of the next.
class AssistantAudioChunkPump {
public:
    static constexpr qsizetype chunkBytes = 3200;
    // 8 s of audio not yet sent beyond what waited for the take to go live: the UI layer is not
    // keeping up, and streaming stops for the take.
    static constexpr qsizetype backlogLimit = 256000;
    // Until the take goes live its audio waits whole, up to a minute: a live decision that comes
    // late on a busy machine still streams the take from its start.
    static constexpr qsizetype preLiveLimit = 1920000;

    AssistantAudioChunkPump();
    ~AssistantAudioChunkPump();
    AssistantAudioChunkPump(const AssistantAudioChunkPump&) = delete;
    AssistantAudioChunkPump& operator=(const AssistantAudioChunkPump&) = delete;

    // Prepares a new take (active, not ready, nothing pending) and answers its number. Queued
    // ahead of every later append, so the reset is in place before the recorder delivers audio.
    quint64 start();
    // Queues PCM of the current take; an empty buffer is ignored. Any thread.
    void append(const QByteArray& data);
    // append() as a callback for the recorder's tap; it keeps the pump's queue alive by itself.
    std::function<void(const QByteArray&)> sink() const;
    // The UI layer takes live audio for `take`: sending begins.
    void markReady(quint64 take);
    // Returns once everything queued has been sent, or at once when nothing streams. While the
    // live decision is still open it waits for it. Answers true when the take's stream was cut
    // short by its backlog: what the UI layer received is not the whole take. Main thread.
    QCoro::Task<bool> flush();
    // Drops the current stream and releases a waiting flush().
    void cancel();
    // The same, only while `take` is still the current take.
    void cancel(quint64 take);

private:
    struct Queue;
    std::shared_ptr<Queue> _queue;
};

}  // namespace tamvo
