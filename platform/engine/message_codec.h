#pragma once

#include "encodable_value.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace uiengine {

// Bytes that do not decode: truncated input, an unknown type byte, a size beyond the remaining
// bytes, invalid UTF-8 (refused, never replaced), a duplicate map key, trailing bytes, or nesting
// deeper than 512 containers. Never a crash. Encoding a value nested deeper than that throws too.
class CodecError : public std::runtime_error {
public:
    explicit CodecError(const std::string& what) : std::runtime_error(what) {}
};

// Our binary format for one value: a type byte then its payload; sizes as unsigned LEB128
// varints; numbers little-endian; strings UTF-8.
class StandardMessageCodec {
public:
    static QByteArray encode(const EncodableValue& value);
    static EncodableValue decode(const QByteArray& bytes);  // throws CodecError
};

struct MethodCall {
    QString method;
    EncodableValue arguments;
};

// The answer to a method call.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue result;     // Success
    QString errorCode;         // Error
    QString errorMessage;      // Error; may be empty
    bool hasErrorMessage = false;
    EncodableValue errorDetails;  // Error

    static MethodResponse success(EncodableValue value);
    static MethodResponse error(QString code, std::optional<QString> message = std::nullopt,
                                EncodableValue details = {});
    static MethodResponse notImplemented();
};

// Method calls and their answers on top of StandardMessageCodec. An empty reply is reserved for
// "nobody handles this channel".
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const QByteArray& bytes);  // throws CodecError
    static QByteArray encodeResponse(const MethodResponse& response);
    static MethodResponse decodeResponse(const QByteArray& bytes);  // throws CodecError; empty bytes are an error

    // Event channels end a stream with an envelope of its own, distinct from every response.
    static QByteArray encodeEndOfStream();
    static bool isEndOfStream(const QByteArray& bytes);
};

}  // namespace uiengine
