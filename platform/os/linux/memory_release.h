#pragma once

#include "clock/clock.h"

#include <memory>

namespace tamvo::os {

// Gives back to the system what the start touched and no longer uses: the heap's free pages
// (every arena's), and the pages of the calling thread's stack below its current depth, which the
// start's deepest calls (layout, the first paintings) dirtied once and nothing reads again. A
// later call that goes as deep again gets fresh zeroed pages. Call it on the thread whose stack
// should shrink (the main thread), from a shallow point such as an event loop's callback.
void releaseUnusedMemory();

// The same once `delay` has passed on the process-wide clock, for what work that runs behind the
// start (replies that arrive, panels made after the first screen) allocates and frees in turn.
// Destroying the handle calls it off.
std::unique_ptr<Timer> releaseUnusedMemoryAfter(Millis delay);

// The stack part alone; answers how many bytes were given back (0 where the stack could not be
// located).
unsigned long releaseUnusedStack();

}  // namespace tamvo::os
