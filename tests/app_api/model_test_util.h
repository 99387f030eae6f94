#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace tamvo::test {

// One wrong-type case: the model, the offending fixture, and the parse that must fail.
struct WrongTypeCase {
    std::string name;
    std::function<void(const nlohmann::ordered_json&)> parse;
    const char* json;
};

}  // namespace tamvo::test
