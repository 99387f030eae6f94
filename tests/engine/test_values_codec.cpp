#include "engine/encodable_value.h"
#include "engine/message_codec.h"

#include <gtest/gtest.h>

#include <QHash>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

using namespace uiengine;

namespace test_values_codec {

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

EncodableValue nestedLists(int depth) {
    EncodableValue value(EncodableList{});
    for (int i = 1; i < depth; ++i) value = EncodableValue(EncodableList{std::move(value)});
    return value;
}

double nanWithPayload() { return std::bit_cast<double>(uint64_t{0x7ff8000000000123ULL}); }

}  // namespace
using namespace test_values_codec;

// ---- EncodableValue ----

TEST(EncodableValue, IntegersAndDoublesNeverMix) {
    const EncodableValue three(3);
    const EncodableValue threePointZero(3.0);
    EXPECT_NE(three, threePointZero);
    EXPECT_EQ(three.kind(), EncodableValue::Kind::Int);
    EXPECT_EQ(threePointZero.kind(), EncodableValue::Kind::Double);
    EXPECT_EQ(three.toDouble(-1.0), -1.0);
    EXPECT_EQ(threePointZero.toInt(-1), -1);
    EXPECT_EQ(three.toNumber(), 3.0);
    EXPECT_EQ(threePointZero.toNumber(), 3.0);
    EXPECT_EQ(EncodableValue(uint32_t{4000000000u}).toInt(), int64_t{4000000000});
    EXPECT_EQ(three.debugString(), "3");
    EXPECT_EQ(threePointZero.debugString(), "3.0");
}

TEST(EncodableValue, DoublesCompareByBits) {
    EXPECT_EQ(EncodableValue(std::nan("")), EncodableValue(std::nan("")));
    EXPECT_NE(EncodableValue(0.0), EncodableValue(-0.0));
    EXPECT_EQ(EncodableValue(Float64List{std::nan(""), 1.0}), EncodableValue(Float64List{std::nan(""), 1.0}));
    EXPECT_NE(EncodableValue(Float64List{0.0}), EncodableValue(Float64List{-0.0}));
    EXPECT_EQ(EncodableValue(EncodableList{std::nan("")}), EncodableValue(EncodableList{std::nan("")}));
}

TEST(EncodableValue, GettersOfAnotherKindGiveTheFallback) {
    const EncodableValue text(QStringLiteral("x"));
    EXPECT_FALSE(text.toBool(false));
    EXPECT_TRUE(text.toBool(true));
    EXPECT_EQ(text.toInt(7), 7);
    EXPECT_EQ(text.toNumber(2.5), 2.5);
    EXPECT_TRUE(text.toBytes().isEmpty());
    EXPECT_TRUE(text.toList().empty());
    EXPECT_TRUE(text.toMap().isEmpty());
    EXPECT_TRUE(text.toInt32List().empty());
    EXPECT_EQ(EncodableValue(1).toString(QStringLiteral("fb")), "fb");
    EXPECT_TRUE(EncodableValue().isNull());
    EXPECT_TRUE(EncodableValue(nullptr).isNull());
}

TEST(EncodableValue, MovingAListKeepsItsStorage) {
    EncodableList list(1000, EncodableValue(1));
    const EncodableValue* storage = list.data();
    EncodableValue value(std::move(list));
    EncodableValue moved(std::move(value));
    EXPECT_EQ(moved.toList().data(), storage);
    EXPECT_EQ(moved.toList().size(), 1000u);
}

TEST(EncodableMap, KeepsInsertionOrderAndReplacesInPlace) {
    EncodableMap map{{"viewId", 1}, {"zeta", 2}, {"alpha", 3}};
    map.set(QStringLiteral("middle"), 4);
    map.set(QStringLiteral("zeta"), 20);
    std::vector<QString> keys;
    for (const auto& [key, value] : map) keys.push_back(key.toString());
    EXPECT_EQ(keys, (std::vector<QString>{"viewId", "zeta", "alpha", "middle"}));
    EXPECT_EQ(map.getInt(QStringLiteral("zeta")), 20);
    EXPECT_EQ(map.size(), 4);

    EncodableMap reordered{{"zeta", 20}, {"viewId", 1}, {"alpha", 3}, {"middle", 4}};
    EXPECT_NE(map, reordered);

    EXPECT_TRUE(map.remove(QStringLiteral("zeta")));
    EXPECT_FALSE(map.remove(QStringLiteral("zeta")));
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.entries().front().first, EncodableValue("viewId"));
}

TEST(EncodableMap, NonTextKeysAreKeptAndDetectable) {
    EncodableMap map{{"a", 1}};
    EXPECT_TRUE(map.hasOnlyStringKeys());
    map.set(EncodableValue(5), EncodableValue("five"));
    map.set(EncodableValue(5.0), EncodableValue("five point zero"));
    EXPECT_FALSE(map.hasOnlyStringKeys());
    EXPECT_EQ(map.size(), 3);
    ASSERT_NE(map.find(EncodableValue(5)), nullptr);
    EXPECT_EQ(map.find(EncodableValue(5))->toString(), "five");
    EXPECT_EQ(map.find(EncodableValue(5.0))->toString(), "five point zero");
    EXPECT_FALSE(map.contains(QStringLiteral("5")));
    EXPECT_TRUE(map.contains(EncodableValue("a")));
}

TEST(EncodableMap, TypedReadsCheckTheKind) {
    const EncodableMap map{{"flag", true},
                           {"count", 3},
                           {"ratio", 0.5},
                           {"name", "desk"},
                           {"blob", QByteArray("xyz")},
                           {"list", EncodableList{1, 2}},
                           {"inner", EncodableMap{{"k", "v"}}}};
    EXPECT_TRUE(map.getBool(QStringLiteral("flag")));
    EXPECT_TRUE(map.getBool(QStringLiteral("count"), true));  // an int is not a bool
    EXPECT_EQ(map.getInt(QStringLiteral("count")), 3);
    EXPECT_EQ(map.getInt(QStringLiteral("ratio"), -1), -1);
    EXPECT_EQ(map.getDouble(QStringLiteral("count"), -1.0), -1.0);
    EXPECT_EQ(map.getNumber(QStringLiteral("count")), 3.0);
    EXPECT_EQ(map.getNumber(QStringLiteral("ratio")), 0.5);
    EXPECT_EQ(map.getNumber(QStringLiteral("name"), 9.0), 9.0);
    EXPECT_EQ(map.getString(QStringLiteral("name")), "desk");
    EXPECT_EQ(map.getString(QStringLiteral("missing"), QStringLiteral("fb")), "fb");
    EXPECT_EQ(map.getBytes(QStringLiteral("blob")), QByteArray("xyz"));
    EXPECT_EQ(map.getBytes(QStringLiteral("name"), QByteArray("fb")), QByteArray("fb"));
    EXPECT_EQ(map.getList(QStringLiteral("list")).size(), 2u);
    EXPECT_TRUE(map.getList(QStringLiteral("name")).empty());
    EXPECT_EQ(map.getMap(QStringLiteral("inner")).getString(QStringLiteral("k")), "v");
    EXPECT_TRUE(map.getMap(QStringLiteral("missing")).isEmpty());
}

TEST(EncodableValue, HashAgreesWithEquality) {
    QHash<EncodableValue, int> hash;
    hash.insert(EncodableValue(3), 1);
    hash.insert(EncodableValue(3.0), 2);
    hash.insert(EncodableValue(EncodableMap{{"a", 1}}), 3);
    EXPECT_EQ(hash.size(), 3);
    EXPECT_EQ(hash.value(EncodableValue(int64_t{3})), 1);
    EXPECT_EQ(hash.value(EncodableValue(3.0)), 2);
    EXPECT_EQ(hash.value(EncodableValue(EncodableMap{{"a", 1}})), 3);
    EXPECT_EQ(qHash(EncodableValue(std::nan(""))), qHash(EncodableValue(std::nan(""))));
}

// ---- StandardMessageCodec: round trips ----

struct RoundTripCase {
    const char* name;
    EncodableValue value;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class CodecRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTrip, DecodesToAnEqualValueOfTheSameKind) {
    const EncodableValue& original = GetParam().value;
    const QByteArray bytes = StandardMessageCodec::encode(original);
    const EncodableValue decoded = StandardMessageCodec::decode(bytes);
    EXPECT_EQ(decoded.kind(), original.kind());
    EXPECT_EQ(decoded, original) << decoded.debugString().toStdString() << " vs " << original.debugString().toStdString();
    EXPECT_EQ(StandardMessageCodec::encode(decoded), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, CodecRoundTrip,
    ::testing::Values(
        RoundTripCase{"null", EncodableValue()}, RoundTripCase{"true", EncodableValue(true)},
        RoundTripCase{"false", EncodableValue(false)}, RoundTripCase{"zero", EncodableValue(0)},
        RoundTripCase{"minusOne", EncodableValue(-1)},
        RoundTripCase{"int32Max", EncodableValue(int64_t{INT32_MAX})},
        RoundTripCase{"int32MaxPlusOne", EncodableValue(int64_t{INT32_MAX} + 1)},
        RoundTripCase{"int32Min", EncodableValue(int64_t{INT32_MIN})},
        RoundTripCase{"int32MinMinusOne", EncodableValue(int64_t{INT32_MIN} - 1)},
        RoundTripCase{"int64Max", EncodableValue(std::numeric_limits<int64_t>::max())},
        RoundTripCase{"int64Min", EncodableValue(std::numeric_limits<int64_t>::min())},
        RoundTripCase{"uint32Chord", EncodableValue(uint32_t{0xFFFFFFFFu})},
        RoundTripCase{"double", EncodableValue(127.5)}, RoundTripCase{"threePointZero", EncodableValue(3.0)},
        RoundTripCase{"negativeZero", EncodableValue(-0.0)},
        RoundTripCase{"nan", EncodableValue(std::numeric_limits<double>::quiet_NaN())},
        RoundTripCase{"nanPayload", EncodableValue(nanWithPayload())},
        RoundTripCase{"infinity", EncodableValue(std::numeric_limits<double>::infinity())},
        RoundTripCase{"minusInfinity", EncodableValue(-std::numeric_limits<double>::infinity())},
        RoundTripCase{"denormal", EncodableValue(std::numeric_limits<double>::denorm_min())},
        RoundTripCase{"emptyString", EncodableValue(QString())},
        RoundTripCase{"ascii", EncodableValue("tamvo.desk")},
        RoundTripCase{"nonAscii", EncodableValue(QStringLiteral("Grüße, 日本語, ⌃⌥⇧⌘, 🎉"))},
        RoundTripCase{"leadingByteOrderMark", EncodableValue(QString(QChar(0xFEFF)) + QStringLiteral("x"))},
        RoundTripCase{"embeddedNul", EncodableValue(QString::fromUtf8("a\0b", 3))},
        RoundTripCase{"emptyBytes", EncodableValue(QByteArray())},
        RoundTripCase{"everyByte",
                      EncodableValue([] {
                          QByteArray all;
                          for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
                          return all;
                      }())},
        RoundTripCase{"int32List", EncodableValue(Int32List{0, -1, INT32_MIN, INT32_MAX})},
        RoundTripCase{"int64List",
                      EncodableValue(Int64List{std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int64_t>::max()})},
        RoundTripCase{"float64List",
                      EncodableValue(Float64List{1.5, -0.0, std::numeric_limits<double>::infinity(), nanWithPayload()})},
        RoundTripCase{"emptyTypedList", EncodableValue(Int64List{})},
        RoundTripCase{"emptyList", EncodableValue(EncodableList{})},
        RoundTripCase{"emptyMap", EncodableValue(EncodableMap{})},
        RoundTripCase{"mixedList", EncodableValue(EncodableList{nullptr, true, 3, 3.0, "3", QByteArray("3")})},
        RoundTripCase{"nestedMaps",
                      EncodableValue(EncodableMap{
                          {"viewId", 7},
                          {"frame", EncodableMap{{"x", 1.0}, {"y", 2}, {"size", EncodableList{100, 200.5}}}},
                          {"children", EncodableList{EncodableMap{{"kind", "panel"}}, EncodableList{EncodableList{}}}}})},
        RoundTripCase{"nonTextKeys",
                      EncodableValue([] {
                          EncodableMap map;
                          map.set(EncodableValue(1), EncodableValue("int key"));
                          map.set(EncodableValue(1.0), EncodableValue("double key"));
                          map.set(EncodableValue(EncodableList{1, 2}), EncodableValue("list key"));
                          map.set(EncodableValue(), EncodableValue("null key"));
                          return map;
                      }())},
        RoundTripCase{"deepestAllowedNesting", nestedLists(512)}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(StandardMessageCodec, BigByteArrayRoundTrips) {
    QByteArray big(5 * 1024 * 1024, Qt::Uninitialized);
    std::mt19937 random(7);
    for (char& c : big) c = static_cast<char>(random());
    const EncodableValue decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(EncodableValue(big)));
    ASSERT_TRUE(decoded.isBytes());
    EXPECT_EQ(decoded.toBytes(), big);
}

TEST(StandardMessageCodec, MapKeyOrderSurvives) {
    const EncodableMap sent{{"kind", "capture"}, {"revision", 4}, {"alpha", true}, {"Zulu", nullptr}};
    const EncodableValue decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(EncodableValue(sent)));
    std::vector<QString> keys;
    for (const auto& [key, value] : decoded.toMap()) keys.push_back(key.toString());
    EXPECT_EQ(keys, (std::vector<QString>{"kind", "revision", "alpha", "Zulu"}));
}

TEST(StandardMessageCodec, ThreeAndThreePointZeroStayApart) {
    const QByteArray asInt = StandardMessageCodec::encode(EncodableValue(3));
    const QByteArray asDouble = StandardMessageCodec::encode(EncodableValue(3.0));
    EXPECT_NE(asInt, asDouble);
    EXPECT_TRUE(StandardMessageCodec::decode(asInt).isInt());
    EXPECT_TRUE(StandardMessageCodec::decode(asDouble).isDouble());
}

// The byte layout is the contract between the two ends; these pin it.
TEST(StandardMessageCodec, WireLayoutIsLittleEndianWithVarintSizes) {
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(1)), bytesOf({0x03, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(int64_t{1} << 40)),
              bytesOf({0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(1.0)),
              bytesOf({0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}));
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(QStringLiteral("é"))), bytesOf({0x06, 0x02, 0xC3, 0xA9}));
    const QByteArray encoded300 = StandardMessageCodec::encode(EncodableValue(QByteArray(300, 'x')));
    EXPECT_EQ(encoded300.left(3), bytesOf({0x07, 0xAC, 0x02}));
    EXPECT_EQ(encoded300.size(), 303);
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(EncodableMap{{"a", nullptr}})),
              bytesOf({0x0C, 0x01, 0x06, 0x01, 'a', 0x00}));
}

TEST(StandardMessageCodec, NonCanonicalIntegerFormsDecodeToTheSameInt) {
    const QByteArray wideOne = bytesOf({0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(StandardMessageCodec::decode(wideOne), EncodableValue(1));
    EXPECT_EQ(StandardMessageCodec::decode(bytesOf({0x06, 0x81, 0x00, 'a'})), EncodableValue("a"));
}

TEST(StandardMessageCodec, LoneSurrogateIsWrittenAsValidUtf8) {
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const EncodableValue decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(EncodableValue(broken)));
    ASSERT_TRUE(decoded.isString());
    EXPECT_TRUE(decoded.toString().startsWith(QLatin1Char('a')));
    EXPECT_TRUE(decoded.toString().endsWith(QLatin1Char('b')));
}

TEST(StandardMessageCodec, RefusesToEncodeNestingBeyondTheLimit) {
    EXPECT_NO_THROW(StandardMessageCodec::encode(nestedLists(512)));
    EXPECT_THROW(StandardMessageCodec::encode(nestedLists(513)), CodecError);
    EncodableValue deepMap = EncodableValue(EncodableMap{});
    for (int i = 0; i < 600; ++i) deepMap = EncodableValue(EncodableMap{{"k", std::move(deepMap)}});
    EXPECT_THROW(StandardMessageCodec::encode(deepMap), CodecError);
}

// ---- StandardMessageCodec: malformed input ----

struct MalformedCase {
    const char* name;
    QByteArray bytes;
    const char* messagePart;
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class CodecMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(CodecMalformed, ThrowsCodecErrorWithAClearMessage) {
    try {
        const EncodableValue value = StandardMessageCodec::decode(GetParam().bytes);
        FAIL() << "decoded to " << value.debugString().toStdString();
    } catch (const CodecError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().messagePart), std::string::npos) << e.what();
    }
}

QByteArray repeated(const QByteArray& unit, int times) {
    QByteArray out;
    out.reserve(unit.size() * times);
    for (int i = 0; i < times; ++i) out.append(unit);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodecMalformed,
    ::testing::Values(
        MalformedCase{"empty", QByteArray(), "no bytes"},
        MalformedCase{"truncatedInt32", bytesOf({0x03, 0x01, 0x02}), "truncated"},
        MalformedCase{"truncatedInt64", bytesOf({0x04, 1, 2, 3, 4, 5, 6, 7}), "truncated"},
        MalformedCase{"truncatedDouble", bytesOf({0x05, 0, 0, 0}), "truncated"},
        MalformedCase{"unknownType", bytesOf({0x0D}), "unknown type byte 0x0d"},
        MalformedCase{"unknownTypeFF", bytesOf({0xFF, 0x00}), "unknown type byte 0xff"},
        MalformedCase{"stringLongerThanInput", bytesOf({0x06, 0x05, 'a'}), "exceeds the 1 remaining"},
        MalformedCase{"hugeBytesSize", bytesOf({0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), "exceeds"},
        MalformedCase{"varintOverflow", bytesOf({0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
                      "does not fit"},
        MalformedCase{"varintTooLong",
                      bytesOf({0x07, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
                      "longer than 10 bytes"},
        MalformedCase{"varintCutOff", bytesOf({0x06, 0x80}), "cut off"},
        MalformedCase{"invalidUtf8", bytesOf({0x06, 0x02, 0xC3, 0x28}), "invalid UTF-8"},
        MalformedCase{"utf8Surrogate", bytesOf({0x06, 0x03, 0xED, 0xA0, 0x80}), "invalid UTF-8"},
        MalformedCase{"utf8Overlong", bytesOf({0x06, 0x02, 0xC0, 0x80}), "invalid UTF-8"},
        MalformedCase{"utf8BeyondUnicode", bytesOf({0x06, 0x04, 0xF4, 0x90, 0x80, 0x80}), "invalid UTF-8"},
        MalformedCase{"utf8CutOff", bytesOf({0x06, 0x01, 0xE2}), "invalid UTF-8"},
        MalformedCase{"trailingBytes", bytesOf({0x00, 0x00}), "1 trailing bytes"},
        MalformedCase{"listCountTooBig", bytesOf({0x0B, 0x05, 0x00}), "list size 5"},
        MalformedCase{"mapCountTooBig", bytesOf({0x0C, 0x02, 0x00, 0x00, 0x00}), "map size 2"},
        MalformedCase{"int32ListTooShort", bytesOf({0x08, 0x02, 0x01, 0x00, 0x00, 0x00}), "int32 list size 2"},
        MalformedCase{"int64ListHugeCount", bytesOf({0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "int64 list size"},
        MalformedCase{"float64ListCountOverflow",
                      bytesOf({0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), "float64 list size"},
        MalformedCase{"listElementTruncated", bytesOf({0x0B, 0x02, 0x00, 0x03}), "truncated"},
        MalformedCase{"duplicateMapKey", bytesOf({0x0C, 0x02, 0x06, 0x01, 'a', 0x00, 0x06, 0x01, 'a', 0x01}),
                      "duplicate map key"},
        MalformedCase{"duplicateNonCanonicalIntKey",
                      bytesOf({0x0C, 0x02, 0x03, 1, 0, 0, 0, 0x00, 0x04, 1, 0, 0, 0, 0, 0, 0, 0, 0x00}),
                      "duplicate map key"},
        MalformedCase{"nestingTooDeep", repeated(bytesOf({0x0B, 0x01}), 513) + bytesOf({0x00}), "nesting deeper"},
        MalformedCase{"hostileNesting", repeated(bytesOf({0x0B, 0x01}), 200000), "nesting deeper"},
        MalformedCase{"hostileMapNesting", repeated(bytesOf({0x0C, 0x01, 0x00}), 100000), "nesting deeper"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(StandardMessageCodec, ManyDistinctMapKeysDecode) {
    // Duplicate-key detection must not be quadratic: with 200 000 keys it would run into the
    // test timeout if it were.
    QByteArray bytes = bytesOf({0x0C});
    const int count = 200000;
    bytes.append(bytesOf({0xC0, 0x9A, 0x0C}));  // varint 200000
    for (int i = 0; i < count; ++i) {
        bytes.append(static_cast<char>(0x03));
        for (int b = 0; b < 4; ++b) bytes.append(static_cast<char>((i >> (8 * b)) & 0xff));
        bytes.append(static_cast<char>(0x00));
    }
    const EncodableValue decoded = StandardMessageCodec::decode(bytes);
    ASSERT_EQ(decoded.toMap().size(), count);
    EXPECT_EQ(decoded.toMap().entries().back().first, EncodableValue(count - 1));
}

// ---- StandardMethodCodec ----

TEST(StandardMethodCodec, MethodCallRoundTrips) {
    const MethodCall call{QStringLiteral("setFrame"),
                          EncodableValue(EncodableMap{{"viewId", 2}, {"x", 3.0}, {"animate", false}})};
    const MethodCall decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    EXPECT_EQ(decoded.method, call.method);
    EXPECT_EQ(decoded.arguments, call.arguments);
    EXPECT_EQ(decoded.arguments.toMap().entries().front().first, EncodableValue("viewId"));
}

struct ResponseCase {
    const char* name;
    MethodResponse response;
};
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

class MethodResponseRoundTrip : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(MethodResponseRoundTrip, KeepsEveryField) {
    const MethodResponse& original = GetParam().response;
    const MethodResponse decoded = StandardMethodCodec::decodeResponse(StandardMethodCodec::encodeResponse(original));
    EXPECT_EQ(decoded.kind, original.kind);
    EXPECT_EQ(decoded.result, original.result);
    EXPECT_EQ(decoded.errorCode, original.errorCode);
    EXPECT_EQ(decoded.hasErrorMessage, original.hasErrorMessage);
    EXPECT_EQ(decoded.errorMessage, original.errorMessage);
    EXPECT_EQ(decoded.errorDetails, original.errorDetails);
}

INSTANTIATE_TEST_SUITE_P(
    Envelopes, MethodResponseRoundTrip,
    ::testing::Values(ResponseCase{"successNull", MethodResponse::success({})},
                      ResponseCase{"successMap", MethodResponse::success(EncodableValue(EncodableMap{{"b", 1}, {"a", 2.0}}))},
                      ResponseCase{"errorFull", MethodResponse::error("NO_WINDOW", QStringLiteral("no window 3"),
                                                                      EncodableValue(EncodableMap{{"viewId", 3}}))},
                      ResponseCase{"errorNoMessage", MethodResponse::error("BUSY")},
                      ResponseCase{"errorEmptyMessage", MethodResponse::error("BUSY", QString())},
                      ResponseCase{"notImplemented", MethodResponse::notImplemented()}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

TEST(StandardMethodCodec, EndOfStreamIsItsOwnEnvelope) {
    const QByteArray end = StandardMethodCodec::encodeEndOfStream();
    EXPECT_TRUE(StandardMethodCodec::isEndOfStream(end));
    EXPECT_THROW(StandardMethodCodec::decodeResponse(end), CodecError);
    for (const MethodResponse& response :
         {MethodResponse::success({}), MethodResponse::error("x"), MethodResponse::notImplemented()})
        EXPECT_FALSE(StandardMethodCodec::isEndOfStream(StandardMethodCodec::encodeResponse(response)));
}

struct MethodMalformedCase {
    const char* name;
    bool isCall;
    QByteArray bytes;
    const char* messagePart;
};
void PrintTo(const MethodMalformedCase& c, std::ostream* os) { *os << c.name; }

class MethodCodecMalformed : public ::testing::TestWithParam<MethodMalformedCase> {};

TEST_P(MethodCodecMalformed, ThrowsCodecError) {
    const auto& param = GetParam();
    try {
        if (param.isCall) StandardMethodCodec::decodeMethodCall(param.bytes);
        else StandardMethodCodec::decodeResponse(param.bytes);
        FAIL() << "decoded";
    } catch (const CodecError& e) {
        EXPECT_NE(std::string(e.what()).find(param.messagePart), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MethodCodecMalformed,
    ::testing::Values(
        MethodMalformedCase{"callEmpty", true, QByteArray(), "empty method call"},
        MethodMalformedCase{"callNameNotString", true, bytesOf({0x03, 1, 0, 0, 0, 0x00}), "method name"},
        MethodMalformedCase{"callWithoutArgument", true, bytesOf({0x06, 0x01, 'm'}), "no argument"},
        MethodMalformedCase{"callTrailing", true, bytesOf({0x06, 0x01, 'm', 0x00, 0x00}), "trailing"},
        MethodMalformedCase{"callBadArgument", true, bytesOf({0x06, 0x01, 'm', 0x0E}), "unknown type byte"},
        MethodMalformedCase{"responseEmpty", false, QByteArray(), "nobody handles"},
        MethodMalformedCase{"responseUnknownEnvelope", false, bytesOf({0x09}), "unknown response envelope 0x09"},
        MethodMalformedCase{"successWithoutValue", false, bytesOf({0x00}), "truncated"},
        MethodMalformedCase{"errorCodeNotString", false, bytesOf({0x01, 0x00, 0x00, 0x00}), "code as a string"},
        MethodMalformedCase{"errorMessageInt", false, bytesOf({0x01, 0x06, 0x01, 'c', 0x03, 1, 0, 0, 0, 0x00}),
                            "message must be a string or null"},
        MethodMalformedCase{"errorWithoutDetails", false, bytesOf({0x01, 0x06, 0x01, 'c', 0x00}), "truncated"},
        MethodMalformedCase{"notImplementedTrailing", false, bytesOf({0x02, 0x00}), "trailing"},
        MethodMalformedCase{"endOfStreamAsResponse", false, bytesOf({0x03}), "end-of-stream"}),
    [](const ::testing::TestParamInfo<MethodMalformedCase>& info) { return std::string(info.param.name); });
