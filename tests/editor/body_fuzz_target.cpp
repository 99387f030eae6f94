// The body reader and writer under libFuzzer: built with clang's -fsanitize=fuzzer.
#include "body_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tamvo::editor::fuzz::checkBytes(data, size);
}
