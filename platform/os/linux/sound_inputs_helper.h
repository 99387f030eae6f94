#pragma once

#include <QString>

#include <chrono>

namespace tamvo::os {

// soundServerInputCount asked through the helper program at `helper` (tamvo-sound-inputs, which
// prints the count), so that the sound server's client library and the codecs it brings load into
// that short-lived process instead of staying in this one for good. Where the helper cannot be
// started the count is asked here instead; a helper that gives no count within `timeout` is ended
// and counts 0. Blocks the calling thread meanwhile.
int soundServerInputCountFrom(const QString& helper,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// The app's helper: beside the running executable.
QString soundInputsHelperPath();

}  // namespace tamvo::os
