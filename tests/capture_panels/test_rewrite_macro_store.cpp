#include "capture/rewrite_engine.h"

#include "os/fake/fake_user_defaults.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tamvo {
inline void PrintTo(const RewriteMacro& macro, std::ostream* os) {
    *os << '{' << macro.id.toStdString() << ", " << macro.name.toStdString() << ", " << macro.instruction.toStdString() << '}';
}
}  // namespace tamvo

namespace test_rewrite_macro_store {

using tamvo::RewriteMacro;
using tamvo::RewriteMacroStore;
using tamvo::os::StoredValue;
using uiengine::EncodableMap;

StoredValue storedMacro(std::initializer_list<std::pair<const char*, StoredValue>> entries) {
    StoredValue::Map map;
    for (const auto& [key, value] : entries) map.emplace(QString::fromLatin1(key), value);
    return StoredValue(std::move(map));
}

TEST(RewriteMacro, FromNeedsATextIdAndNameAndDefaultsTheInstruction) {
    struct Case {
        const char* what;
        EncodableMap map;
        std::optional<RewriteMacro> expected;
    };
    const std::vector<Case> cases{
        {"complete", {{"id", "m1"}, {"name", "Shorter"}, {"instruction", "Make it shorter"}},
         RewriteMacro{"m1", "Shorter", "Make it shorter"}},
        {"empty texts count", {{"id", ""}, {"name", ""}}, RewriteMacro{"", "", ""}},
        {"instruction not a text", {{"id", "m1"}, {"name", "N"}, {"instruction", 3}}, RewriteMacro{"m1", "N", ""}},
        {"no name", {{"id", "m1"}, {"instruction", "x"}}, std::nullopt},
        {"id not a text", {{"id", 4}, {"name", "N"}}, std::nullopt},
        {"name null", {{"id", "m1"}, {"name", uiengine::EncodableValue()}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RewriteMacro::from(c.map), c.expected) << c.what;
}

TEST(RewriteMacroStore, LoadsOnlyAListOfMapsAndSkipsEntriesWithoutIdOrName) {
    const StoredValue good = storedMacro({{"id", QStringLiteral("a")}, {"name", QStringLiteral("A")}});
    struct Case {
        const char* what;
        std::optional<StoredValue> stored;
        std::vector<RewriteMacro> expected;
    };
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, {}},
        {"not a list", StoredValue(QStringLiteral("macros")), {}},
        {"a map instead of a list", good, {}},
        // One element that is not a map voids every other.
        {"a number among maps", StoredValue(StoredValue::Array{good, StoredValue(qint64(3)), good}), {}},
        {"entries without a text id or name",
         StoredValue(StoredValue::Array{
             storedMacro({{"id", QStringLiteral("x")}}),
             storedMacro({{"id", qint64(5)}, {"name", QStringLiteral("Five")}}),
             good,
             storedMacro({{"id", QStringLiteral("b")}, {"name", QStringLiteral("B")}, {"instruction", true}}),
         }),
         {{"a", "A", ""}, {"b", "B", ""}}},
        {"an empty list", StoredValue(StoredValue::Array{}), {}},
    };
    for (const Case& c : cases) {
        tamvo::os::FakeUserDefaults defaults;
        if (c.stored) defaults.set(RewriteMacroStore::defaultsKey, *c.stored);
        EXPECT_EQ(RewriteMacroStore(defaults).macros(), c.expected) << c.what;
    }
}

TEST(RewriteMacroStore, ReplaceStoresEveryListInOrderAndTheNextLaunchReadsItBack) {
    tamvo::os::FakeUserDefaults defaults;
    RewriteMacroStore store(defaults);
    const std::vector<RewriteMacro> macros{{"m2", "Second", "Do two"}, {"m1", "First", ""}, {"m2", "Again", "Same id"}};
    store.replace(macros);
    EXPECT_EQ(store.macros(), macros);
    const auto stored = defaults.arrayValue(RewriteMacroStore::defaultsKey);
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 3u);
    EXPECT_EQ(*(*stored)[1].asMap(), (StoredValue::Map{{"id", QStringLiteral("m1")},
                                                        {"name", QStringLiteral("First")},
                                                        {"instruction", QString()}}));
    EXPECT_EQ(RewriteMacroStore(defaults).macros(), macros);

    // An empty list is written too, as an empty array.
    const int writes = defaults.writeCount();
    store.replace({});
    EXPECT_EQ(defaults.writeCount(), writes + 1);
    EXPECT_EQ(defaults.arrayValue(RewriteMacroStore::defaultsKey), std::optional<StoredValue::Array>(StoredValue::Array{}));
    EXPECT_TRUE(RewriteMacroStore(defaults).macros().empty());
}

}  // namespace test_rewrite_macro_store
