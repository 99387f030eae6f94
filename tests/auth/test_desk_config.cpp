#include "desk_config.h"

#include "os/fake/fake_user_defaults.h"

#include <gtest/gtest.h>

using tamvo::DeskConfig;

TEST(DeskConfig, OverrideRuleAndSafetyRule) {
    const QString builtIn = DeskConfig::kBuiltInApiBase;
    struct Case {
        std::optional<tamvo::os::StoredValue> stored;
        QString expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, builtIn},
        {tamvo::os::StoredValue(QStringLiteral("")), builtIn},
        {tamvo::os::StoredValue(QStringLiteral("  \n\t ")), builtIn},
        // Not text: as good as missing.
        {tamvo::os::StoredValue(true), builtIn},
        {tamvo::os::StoredValue(QStringLiteral("https://api.tamvo.test/api/v1")), QStringLiteral("https://api.tamvo.test/api/v1")},
        {tamvo::os::StoredValue(QStringLiteral("https://api.tamvo.test/api/v1/")), QStringLiteral("https://api.tamvo.test/api/v1")},
        {tamvo::os::StoredValue(QStringLiteral("https://api.tamvo.test/api/v1///")), QStringLiteral("https://api.tamvo.test/api/v1")},
        {tamvo::os::StoredValue(QStringLiteral("/https://api.tamvo.test/api/v1/")), QStringLiteral("https://api.tamvo.test/api/v1")},
        {tamvo::os::StoredValue(QStringLiteral("http://127.0.0.1:9000/api/v1/")), QStringLiteral("http://127.0.0.1:9000/api/v1")},
        {tamvo::os::StoredValue(QStringLiteral("http://localhost:9000/api/v1")), QStringLiteral("http://localhost:9000/api/v1")},
        {tamvo::os::StoredValue(QStringLiteral("http://[::1]:9000/api/v1")), QStringLiteral("http://[::1]:9000/api/v1")},
        {tamvo::os::StoredValue(QStringLiteral("http://127.8.9.10/api")), QStringLiteral("http://127.8.9.10/api")},
        // The token and the verifier would travel in clear text, or to something that is no web server.
        {tamvo::os::StoredValue(QStringLiteral("http://api.tamvo.test/api/v1")), builtIn},
        {tamvo::os::StoredValue(QStringLiteral("http://10.0.0.2/api/v1")), builtIn},
        {tamvo::os::StoredValue(QStringLiteral("http://localhost.evil.test/api/v1")), builtIn},
        {tamvo::os::StoredValue(QStringLiteral("ftp://api.tamvo.test/api/v1")), builtIn},
        {tamvo::os::StoredValue(QStringLiteral("file:///tmp/api")), builtIn},
        {tamvo::os::StoredValue(QStringLiteral("api.tamvo.test/api/v1")), builtIn},
        // Spaces are kept by the override rule, and such a base is no URL at all.
        {tamvo::os::StoredValue(QStringLiteral(" https://api.tamvo.test/api/v1/ ")), builtIn},
    };
    for (const Case& c : cases) {
        tamvo::os::FakeUserDefaults defaults;
        if (c.stored) defaults.set(DeskConfig::kOverrideKey, *c.stored);
        EXPECT_EQ(DeskConfig::apiBase(defaults), c.expected)
            << (c.stored && c.stored->asString() ? c.stored->asString()->toStdString() : "<none>");
    }
}

TEST(DeskConfig, ReadAfreshOnEveryUse) {
    tamvo::os::FakeUserDefaults defaults;
    EXPECT_EQ(DeskConfig::apiBase(defaults), DeskConfig::kBuiltInApiBase);
    defaults.set(DeskConfig::kOverrideKey, QStringLiteral("https://one.test/api/v1"));
    EXPECT_EQ(DeskConfig::apiBase(defaults), QStringLiteral("https://one.test/api/v1"));
    defaults.remove(DeskConfig::kOverrideKey);
    EXPECT_EQ(DeskConfig::apiBase(defaults), DeskConfig::kBuiltInApiBase);
}
