#pragma once

#include <chrono>

namespace tamvo::os {

// How many inputs the sound server (PulseAudio, or PipeWire through its PulseAudio service)
// offers for recording: its sources less the monitors of its outputs, the inputs Qt Multimedia
// lists. Asked of the server the environment names, over a connection made for this question and
// closed before the answer returns, so nothing of it stays running; libpulse is loaded on the
// first call. 0 when libpulse is missing, no server answers (none is started for the question)
// or the server does not answer within `timeout`. Blocks the calling thread meanwhile.
int soundServerInputCount(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace tamvo::os
