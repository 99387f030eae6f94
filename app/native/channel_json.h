#pragma once

#include "engine/encodable_value.h"

#include <nlohmann/json.hpp>

namespace tamvo {

// Backend JSON as channel values and back. Integers and real numbers keep their kinds on both
// roads; object keys become text keys.
uiengine::EncodableValue encodableFromJson(const nlohmann::ordered_json& value);
uiengine::EncodableMap encodableMapFromJson(const nlohmann::ordered_json& object);

// Fails with ChannelTypeError for what JSON cannot hold: bytes, non-text keys, non-finite numbers.
nlohmann::ordered_json jsonFromEncodable(const uiengine::EncodableValue& value);

}  // namespace tamvo
