// tamvo-sound-inputs: prints how many inputs the sound server offers (soundServerInputCount). The
// app asks through it, so that the sound server's client library and the codecs it brings are
// loaded into this short-lived process instead of staying in the app for good.

#include "os/linux/sound_server_inputs.h"

#include <cstdio>

int main() {
    std::printf("%d\n", tamvo::os::soundServerInputCount());
    return 0;
}
