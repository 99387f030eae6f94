#include "message_codec.h"

#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstring>

namespace uiengine {

namespace {

// Wire layout (no padding anywhere):
//   value      := type byte, payload
//   varint     := unsigned LEB128, at most 10 bytes
//   int        := 4 (int32) or 8 (int64) bytes little-endian; the encoder picks the shorter form
//   double     := 8 bytes, IEEE 754 bits little-endian
//   string     := varint byte count, UTF-8 (strictly validated on decode)
//   bytes      := varint byte count, raw
//   typed list := varint element count, elements little-endian
//   list       := varint count, values
//   map        := varint count, key value pairs (keys unique)
enum Type : uint8_t {
    TNull = 0,
    TTrue = 1,
    TFalse = 2,
    TInt32 = 3,
    TInt64 = 4,
    TFloat64 = 5,
    TString = 6,
    TBytes = 7,
    TInt32List = 8,
    TInt64List = 9,
    TFloat64List = 10,
    TList = 11,
    TMap = 12,
};

// Response envelopes. End of stream only travels on event channels.
enum Envelope : uint8_t { ESuccess = 0, EError = 1, ENotImplemented = 2, EEndOfStream = 3 };

// Deep enough for any real message, shallow enough that recursion cannot exhaust the stack.
constexpr int kMaxDepth = 512;

std::string hex(uint8_t byte) {
    static const char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[byte >> 4] + digits[byte & 15];
}

class Writer {
public:
    explicit Writer(QByteArray& out) : _out(out) {}

    void byte(uint8_t b) { _out.append(static_cast<char>(b)); }

    void varint(uint64_t v) {
        char buffer[10];
        int n = 0;
        do {
            uint8_t b = v & 0x7f;
            v >>= 7;
            if (v) b |= 0x80;
            buffer[n++] = static_cast<char>(b);
        } while (v);
        _out.append(buffer, n);
    }

    template <typename T>
    void fixed(T v) {
        static_assert(std::is_arithmetic_v<T>);
        using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        U bits = std::bit_cast<U>(v);
        char buffer[sizeof(U)];
        for (size_t i = 0; i < sizeof(U); ++i) buffer[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
        _out.append(buffer, sizeof(U));
    }

    template <typename T>
    void fixedList(const std::vector<T>& list) {
        varint(list.size());
        if constexpr (std::endian::native == std::endian::little) {
            _out.append(reinterpret_cast<const char*>(list.data()), static_cast<qsizetype>(list.size() * sizeof(T)));
        } else {
            for (T v : list) fixed(v);
        }
    }

    void value(const EncodableValue& v, int depth) {
        using Kind = EncodableValue::Kind;
        switch (v.kind()) {
        case Kind::Null:
            byte(TNull);
            return;
        case Kind::Bool:
            byte(v.toBool() ? TTrue : TFalse);
            return;
        case Kind::Int: {
            const int64_t i = v.toInt();
            if (i >= INT32_MIN && i <= INT32_MAX) {
                byte(TInt32);
                fixed(static_cast<int32_t>(i));
            } else {
                byte(TInt64);
                fixed(i);
            }
            return;
        }
        case Kind::Double:
            byte(TFloat64);
            fixed(v.toDouble());
            return;
        case Kind::String: {
            // A lone surrogate cannot be written as UTF-8; Qt substitutes U+FFFD, so output stays valid.
            const QByteArray utf8 = v.toString().toUtf8();
            byte(TString);
            varint(static_cast<uint64_t>(utf8.size()));
            _out.append(utf8);
            return;
        }
        case Kind::Bytes: {
            const QByteArray bytes = v.toBytes();
            byte(TBytes);
            varint(static_cast<uint64_t>(bytes.size()));
            _out.append(bytes);
            return;
        }
        case Kind::Int32List:
            byte(TInt32List);
            fixedList(v.toInt32List());
            return;
        case Kind::Int64List:
            byte(TInt64List);
            fixedList(v.toInt64List());
            return;
        case Kind::Float64List:
            byte(TFloat64List);
            fixedList(v.toFloat64List());
            return;
        case Kind::List: {
            enter(depth);
            const EncodableList& list = v.toList();
            byte(TList);
            varint(list.size());
            for (const EncodableValue& element : list) value(element, depth + 1);
            return;
        }
        case Kind::Map: {
            enter(depth);
            const EncodableMap& map = v.toMap();
            byte(TMap);
            varint(static_cast<uint64_t>(map.size()));
            for (const auto& [key, element] : map) {
                value(key, depth + 1);
                value(element, depth + 1);
            }
            return;
        }
        }
    }

private:
    static void enter(int depth) {
        // Refused here too, so that nothing is sent that the other side would refuse to read.
        if (depth >= kMaxDepth)
            throw CodecError("cannot encode: nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }

    QByteArray& _out;
};

}  // namespace

// Builds maps from decoded entries: duplicates are found by hash in O(n log n), so a hostile map
// with many entries costs no quadratic scan.
class MapDecoder {
public:
    static EncodableMap build(std::vector<EncodableMap::Entry>&& entries, size_t offset) {
        if (entries.size() > 1) {
            std::vector<std::pair<size_t, size_t>> hashes;
            hashes.reserve(entries.size());
            for (size_t i = 0; i < entries.size(); ++i) hashes.emplace_back(qHash(entries[i].first), i);
            std::sort(hashes.begin(), hashes.end());
            for (size_t i = 1; i < hashes.size(); ++i) {
                for (size_t j = i; j > 0 && hashes[j - 1].first == hashes[i].first; --j) {
                    if (entries[hashes[j - 1].second].first == entries[hashes[i].second].first)
                        throw CodecError("duplicate map key " +
                                         entries[hashes[i].second].first.debugString().left(80).toStdString() +
                                         " in the map at offset " + std::to_string(offset));
                }
            }
        }
        EncodableMap map;
        map._entries = std::move(entries);
        return map;
    }
};

namespace {

class Reader {
public:
    Reader(const QByteArray& bytes)
        : _begin(reinterpret_cast<const uint8_t*>(bytes.constData())), _p(_begin), _end(_begin + bytes.size()) {}

    size_t offset() const { return static_cast<size_t>(_p - _begin); }
    size_t remaining() const { return static_cast<size_t>(_end - _p); }
    bool atEnd() const { return _p == _end; }

    uint8_t byte() {
        need(1, "a type byte");
        return *_p++;
    }

    uint64_t varint() {
        const size_t start = offset();
        uint64_t v = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (_p == _end) throw CodecError("truncated input: varint at offset " + std::to_string(start) + " is cut off");
            const uint8_t b = *_p++;
            if (shift == 63 && (b & 0x7e))
                throw CodecError("varint at offset " + std::to_string(start) + " does not fit in 64 bits");
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        throw CodecError("varint at offset " + std::to_string(start) + " is longer than 10 bytes");
    }

    // A count of items of `itemSize` bytes each, checked against the remaining input before
    // anything is allocated for it.
    size_t count(size_t itemSize, const char* what) {
        const size_t at = offset();
        const uint64_t n = varint();
        if (n > remaining() / itemSize)
            throw CodecError(std::string(what) + " size " + std::to_string(n) + " at offset " + std::to_string(at) +
                             " exceeds the " + std::to_string(remaining()) + " remaining bytes");
        return static_cast<size_t>(n);
    }

    template <typename T>
    T fixed() {
        using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        need(sizeof(U), sizeof(U) == 4 ? "a 4-byte number" : "an 8-byte number");
        U bits = 0;
        for (size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(_p[i]) << (8 * i);
        _p += sizeof(U);
        return std::bit_cast<T>(bits);
    }

    template <typename T>
    std::vector<T> fixedList(const char* what) {
        const size_t n = count(sizeof(T), what);
        std::vector<T> list(n);
        if constexpr (std::endian::native == std::endian::little) {
            if (n) std::memcpy(list.data(), _p, n * sizeof(T));
            _p += n * sizeof(T);
        } else {
            for (T& v : list) v = fixed<T>();
        }
        return list;
    }

    QString string() {
        const size_t at = offset();
        const size_t n = count(1, "string");
        // Strict: overlong forms, surrogates, code points above U+10FFFF and cut-off sequences are
        // refused rather than silently replaced, so a string never changes on its way across.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(_p), static_cast<qsizetype>(n)));
        if (decoder.hasError()) throw CodecError("invalid UTF-8 in the string at offset " + std::to_string(at));
        _p += n;
        return text;
    }

    QByteArray bytes() {
        const size_t n = count(1, "byte array");
        QByteArray out(reinterpret_cast<const char*>(_p), static_cast<qsizetype>(n));
        _p += n;
        return out;
    }

    EncodableValue value(int depth) {
        const size_t at = offset();
        const uint8_t type = byte();
        switch (type) {
        case TNull:
            return EncodableValue();
        case TTrue:
            return EncodableValue(true);
        case TFalse:
            return EncodableValue(false);
        case TInt32:
            return EncodableValue(int64_t{fixed<int32_t>()});
        case TInt64:
            return EncodableValue(fixed<int64_t>());
        case TFloat64:
            return EncodableValue(fixed<double>());
        case TString:
            return EncodableValue(string());
        case TBytes:
            return EncodableValue(bytes());
        case TInt32List:
            return EncodableValue(fixedList<int32_t>("int32 list"));
        case TInt64List:
            return EncodableValue(fixedList<int64_t>("int64 list"));
        case TFloat64List:
            return EncodableValue(fixedList<double>("float64 list"));
        case TList: {
            enter(depth, at);
            const size_t n = count(1, "list");  // every value takes at least one byte
            EncodableList list;
            list.reserve(n);
            for (size_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
            return EncodableValue(std::move(list));
        }
        case TMap: {
            enter(depth, at);
            const size_t n = count(2, "map");  // a key and a value, one byte each at least
            std::vector<EncodableMap::Entry> entries;
            entries.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                EncodableValue key = value(depth + 1);
                entries.emplace_back(std::move(key), value(depth + 1));
            }
            return EncodableValue(MapDecoder::build(std::move(entries), at));
        }
        default:
            throw CodecError("unknown type byte " + hex(type) + " at offset " + std::to_string(at));
        }
    }

    void expectEnd(const char* what) const {
        if (!atEnd())
            throw CodecError(std::to_string(remaining()) + " trailing bytes after the " + what + " at offset " +
                             std::to_string(offset()));
    }

private:
    void need(size_t n, const char* what) const {
        if (remaining() < n)
            throw CodecError(std::string("truncated input: expected ") + what + " at offset " + std::to_string(offset()) +
                             ", " + std::to_string(remaining()) + " bytes left");
    }

    static void enter(int depth, size_t at) {
        if (depth >= kMaxDepth)
            throw CodecError("nesting deeper than " + std::to_string(kMaxDepth) + " levels at offset " +
                             std::to_string(at));
    }

    const uint8_t* _begin;
    const uint8_t* _p;
    const uint8_t* _end;
};

}  // namespace

QByteArray StandardMessageCodec::encode(const EncodableValue& value) {
    QByteArray out;
    Writer(out).value(value, 0);
    return out;
}

EncodableValue StandardMessageCodec::decode(const QByteArray& bytes) {
    Reader reader(bytes);
    if (reader.atEnd()) throw CodecError("truncated input: no bytes to decode");
    EncodableValue value = reader.value(0);
    reader.expectEnd("value");
    return value;
}

MethodResponse MethodResponse::success(EncodableValue value) {
    MethodResponse response;
    response.kind = Kind::Success;
    response.result = std::move(value);
    return response;
}

MethodResponse MethodResponse::error(QString code, std::optional<QString> message, EncodableValue details) {
    MethodResponse response;
    response.kind = Kind::Error;
    response.errorCode = std::move(code);
    response.hasErrorMessage = message.has_value();
    response.errorMessage = message.value_or(QString());
    response.errorDetails = std::move(details);
    return response;
}

MethodResponse MethodResponse::notImplemented() { return MethodResponse(); }

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    QByteArray out;
    Writer writer(out);
    writer.value(EncodableValue(call.method), 0);
    writer.value(call.arguments, 0);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& bytes) {
    Reader reader(bytes);
    if (reader.atEnd()) throw CodecError("truncated input: empty method call");
    EncodableValue method = reader.value(0);
    if (!method.isString()) throw CodecError("a method call must begin with the method name as a string");
    if (reader.atEnd()) throw CodecError("truncated input: the method call has no argument value");
    MethodCall call{method.toString(), reader.value(0)};
    reader.expectEnd("method call");
    return call;
}

QByteArray StandardMethodCodec::encodeResponse(const MethodResponse& response) {
    QByteArray out;
    Writer writer(out);
    switch (response.kind) {
    case MethodResponse::Kind::Success:
        writer.byte(ESuccess);
        writer.value(response.result, 0);
        break;
    case MethodResponse::Kind::Error:
        writer.byte(EError);
        writer.value(EncodableValue(response.errorCode), 0);
        writer.value(response.hasErrorMessage ? EncodableValue(response.errorMessage) : EncodableValue(), 0);
        writer.value(response.errorDetails, 0);
        break;
    case MethodResponse::Kind::NotImplemented:
        writer.byte(ENotImplemented);
        break;
    }
    return out;
}

MethodResponse StandardMethodCodec::decodeResponse(const QByteArray& bytes) {
    if (bytes.isEmpty()) throw CodecError("empty reply: nobody handles the channel");
    Reader reader(bytes);
    const uint8_t envelope = reader.byte();
    MethodResponse response;
    switch (envelope) {
    case ESuccess:
        response = MethodResponse::success(reader.value(0));
        break;
    case EError: {
        EncodableValue code = reader.value(0);
        if (!code.isString()) throw CodecError("an error response must carry its code as a string");
        EncodableValue message = reader.value(0);
        if (!message.isString() && !message.isNull())
            throw CodecError("an error response's message must be a string or null");
        EncodableValue details = reader.value(0);
        response = MethodResponse::error(code.toString(),
                                         message.isNull() ? std::nullopt : std::optional<QString>(message.toString()),
                                         std::move(details));
        break;
    }
    case ENotImplemented:
        break;
    case EEndOfStream:
        throw CodecError("an end-of-stream envelope is not a method response");
    default:
        throw CodecError("unknown response envelope " + hex(envelope));
    }
    reader.expectEnd("response");
    return response;
}

QByteArray StandardMethodCodec::encodeEndOfStream() { return QByteArray(1, static_cast<char>(EEndOfStream)); }

bool StandardMethodCodec::isEndOfStream(const QByteArray& bytes) {
    return bytes.size() == 1 && static_cast<uint8_t>(bytes.at(0)) == EEndOfStream;
}

}  // namespace uiengine
