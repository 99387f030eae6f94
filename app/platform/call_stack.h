#pragma once

#include <QString>

namespace tamvo {

// The calling thread's stack, one frame a line (innermost first), for error logs. Leaves out
// `skipFrames` frames above the caller and stops after `maxFrames`.
QString currentCallStack(int skipFrames = 0, int maxFrames = 32);

}  // namespace tamvo
