// libFuzzer entry for the decoders (built with clang only; see tests/engine/CMakeLists.txt).
// Every input must decode or throw CodecError; what decodes must survive a second trip.

#include "engine/message_codec.h"

#include <cstdint>
#include <cstdlib>

using namespace uiengine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const EncodableValue value = StandardMessageCodec::decode(bytes);
        if (StandardMessageCodec::decode(StandardMessageCodec::encode(value)) != value) std::abort();
    } catch (const CodecError&) {
    }
    try {
        const MethodCall call = StandardMethodCodec::decodeMethodCall(bytes);
        const MethodCall again = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
        if (again.method != call.method || again.arguments != call.arguments) std::abort();
    } catch (const CodecError&) {
    }
    try {
        const MethodResponse response = StandardMethodCodec::decodeResponse(bytes);
        const QByteArray encoded = StandardMethodCodec::encodeResponse(response);
        if (StandardMethodCodec::encodeResponse(StandardMethodCodec::decodeResponse(encoded)) != encoded) std::abort();
    } catch (const CodecError&) {
    }
    return 0;
}
