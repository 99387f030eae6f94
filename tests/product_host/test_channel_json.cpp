#include "native/channel_json.h"
#include "native/native_channels.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamvo {
namespace test_channel_json {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

TEST(ChannelJson, NumbersKeepTheirKindsBothWays) {
    const nlohmann::ordered_json reply = nlohmann::ordered_json::parse(
        R"({"i":3,"d":3.0,"neg":-7,"big":18446744073709551615,"s":"é","b":false,"n":null,"l":[1,[2.5]],"m":{"k":"v"}})");
    const EncodableMap map = encodableMapFromJson(reply);
    EXPECT_EQ(*map.find(QStringLiteral("i")), EncodableValue(int64_t(3)));
    EXPECT_EQ(*map.find(QStringLiteral("d")), EncodableValue(3.0));
    EXPECT_EQ(*map.find(QStringLiteral("neg")), EncodableValue(int64_t(-7)));
    EXPECT_EQ(*map.find(QStringLiteral("big")), EncodableValue(18446744073709551615.0)) << "too big for an integer";
    EXPECT_EQ(*map.find(QStringLiteral("s")), EncodableValue(QStringLiteral("é")));
    EXPECT_EQ(*map.find(QStringLiteral("b")), EncodableValue(false));
    EXPECT_TRUE(map.find(QStringLiteral("n"))->isNull());
    EXPECT_EQ(*map.find(QStringLiteral("l")), EncodableValue(EncodableList{int64_t(1), EncodableList{2.5}}));
    EXPECT_EQ(*map.find(QStringLiteral("m")), EncodableValue(EncodableMap{{"k", "v"}}));

    const nlohmann::ordered_json back = jsonFromEncodable(EncodableMap{{"z", 1}, {"a", 1.5}, {"l", EncodableList{true, nullptr}}});
    EXPECT_EQ(back.dump(), R"({"z":1,"a":1.5,"l":[true,null]})") << "keys keep their order";
    EXPECT_TRUE(back["z"].is_number_integer());
    EXPECT_TRUE(back["a"].is_number_float());
}

TEST(ChannelJson, WhatJsonCannotHoldIsRefused) {
    EncodableMap numberKey;
    numberKey.set(EncodableValue(1), EncodableValue("x"));
    const std::vector<EncodableValue> refused{EncodableValue(QByteArray("wav")), EncodableValue(numberKey),
                                              EncodableValue(std::numeric_limits<double>::quiet_NaN()),
                                              EncodableValue(EncodableList{std::numeric_limits<double>::infinity()})};
    for (const EncodableValue& value : refused) EXPECT_THROW(jsonFromEncodable(value), ChannelTypeError) << value.debugString().toStdString();
}

TEST(ChannelJson, DeepNestingIsRefusedNotRecursedInto) {
    // Fifty thousand levels, as a frame of that many brackets would parse to.
    nlohmann::ordered_json deep = nlohmann::ordered_json::array();
    for (int i = 0; i < 50000; ++i) {
        nlohmann::ordered_json outer = nlohmann::ordered_json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    EXPECT_THROW(encodableFromJson(deep), ChannelTypeError);
    nlohmann::ordered_json frame = {{"type", "assistant"}};
    frame["ui"] = std::move(deep);
    EXPECT_THROW(encodableMapFromJson(frame), ChannelTypeError);

    nlohmann::ordered_json fine = nlohmann::ordered_json::array();
    for (int i = 0; i < 100; ++i) {
        nlohmann::ordered_json outer = nlohmann::ordered_json::array();
        outer.push_back(std::move(fine));
        fine = std::move(outer);
    }
    EXPECT_TRUE(encodableFromJson(fine).isList());
}

}  // namespace
}  // namespace tamvo
