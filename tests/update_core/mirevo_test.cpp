#include "core/current_version.h"
#include "core/mirevo.h"
#include "core/update_errors.h"
#include "await_task.h"

#include <engine/binary_messenger.h>
#include <engine/encodable_value.h>
#include <engine/method_channel.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tamvo::update {
namespace mirevo_test {

using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

// A scripted native side of "mirevo": each method answers through its function; unknown methods
// are not implemented. Every call is recorded.
class MirevoChannelTest : public ::testing::Test {
protected:
    using Answer = std::function<void(const EncodableValue& arguments, const MethodResult& result)>;

    MirevoChannelTest() {
        auto [native, ui] = uiengine::BinaryMessenger::createPair();
        _native = std::move(native);
        _ui = std::move(ui);
        nativeChannel = std::make_unique<uiengine::MethodChannel>(_native.get(), QStringLiteral("mirevo"));
        nativeChannel->setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
            calls.push_back({call.method, call.arguments});
            const auto it = answers.find(call.method);
            if (it == answers.end()) {
                result.notImplemented();
            } else {
                it->second(call.arguments, result);
            }
        });
        mirevo = std::make_unique<MethodChannelMirevo>(_ui.get());
    }

    void answer(const QString& method, EncodableValue value) {
        answers[method] = [value](const EncodableValue&, const MethodResult& r) { r.success(value); };
    }

    template <typename T>
    T run(QCoro::Task<T>&& task) {
        return test::await(std::move(task));
    }

    std::unique_ptr<uiengine::BinaryMessenger> _native;
    std::unique_ptr<uiengine::BinaryMessenger> _ui;
    std::unique_ptr<uiengine::MethodChannel> nativeChannel;
    std::unique_ptr<MethodChannelMirevo> mirevo;
    std::map<QString, Answer> answers;
    std::vector<std::pair<QString, EncodableValue>> calls;
};

EncodableMap versionInfo(EncodableValue version, EncodableValue build) {
    EncodableMap m;
    m.set(QStringLiteral("version"), std::move(version));
    m.set(QStringLiteral("buildNumber"), std::move(build));
    return m;
}

TEST_F(MirevoChannelTest, CurrentVersionFromInfo) {
    answer("getCurrentVersionInfo", versionInfo(QStringLiteral("1.4.0"), QStringLiteral("57")));
    const auto info = run(currentVersionInfo(*mirevo));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->normalizedVersionName(), QString("1.4.0"));
    EXPECT_EQ(info->buildNumber(), 57);
    ASSERT_EQ(calls.size(), 1u);
}

TEST_F(MirevoChannelTest, NotImplementedInfoFallsBackToBuildNumber) {
    answer("getCurrentVersion", QStringLiteral(" 57 "));
    const auto info = run(currentVersionInfo(*mirevo));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->buildNumber(), 57);
    EXPECT_FALSE(info->semanticVersion());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "getCurrentVersionInfo");
    EXPECT_EQ(calls[1].first, "getCurrentVersion");
}

TEST_F(MirevoChannelTest, NullInfoFallsBackToo) {
    answer("getCurrentVersionInfo", EncodableValue());
    answer("getCurrentVersion", EncodableValue());
    EXPECT_FALSE(run(currentVersionInfo(*mirevo)));
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(MirevoChannelTest, UncomparableRunningVersionIsNone) {
    // A version-shaped fallback text gives neither a version nor a build number; answering none
    // makes the check fail instead of reporting "up to date" forever.
    answer("getCurrentVersion", QStringLiteral("1.4.0"));
    EXPECT_FALSE(run(currentVersionInfo(*mirevo)));
    answers.clear();
    answer("getCurrentVersionInfo", versionInfo(EncodableValue(), QStringLiteral(" ")));
    EXPECT_FALSE(run(currentVersionInfo(*mirevo)));
}

TEST_F(MirevoChannelTest, PlatformErrorOfInfoIsNotAFallback) {
    answers["getCurrentVersionInfo"] = [](const EncodableValue&, const MethodResult& r) {
        r.error(QStringLiteral("Broken"), QStringLiteral("no"));
    };
    answer("getCurrentVersion", QStringLiteral("57"));
    EXPECT_THROW(run(currentVersionInfo(*mirevo)), uiengine::PlatformException);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(MirevoChannelTest, BadVersionTextFails) {
    answer("getCurrentVersionInfo", versionInfo(QStringLiteral("v1"), EncodableValue()));
    EXPECT_THROW(run(currentVersionInfo(*mirevo)), FormatException);
}

TEST_F(MirevoChannelTest, WrongAnswerTypesAreTypeErrors) {
    answer("getCurrentVersionInfo", versionInfo(EncodableValue(int64_t(140)), EncodableValue()));
    EXPECT_THROW(run(mirevo->getCurrentVersionInfo()), JsonTypeError);
    answer("getCurrentVersionInfo", QStringLiteral("1.4.0"));
    EXPECT_THROW(run(mirevo->getCurrentVersionInfo()), JsonTypeError);
    answer("getExecutablePath", EncodableValue(true));
    EXPECT_THROW(run(mirevo->getExecutablePath()), JsonTypeError);
}

TEST_F(MirevoChannelTest, InstallSendsFiveKeysInOrder) {
    answer("installUpdate", EncodableValue());
    run(mirevo->installVerifiedUpdate({"/stage/Tamvo", "com.tamvolabs.tamvo", "aa", "bb", "tx-1"}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "installUpdate");
    EncodableMap expected;
    expected.set(QStringLiteral("stagingPath"), QStringLiteral("/stage/Tamvo"));
    expected.set(QStringLiteral("expectedPackageId"), QStringLiteral("com.tamvolabs.tamvo"));
    expected.set(QStringLiteral("expectedArtifactSha256"), QStringLiteral("aa"));
    expected.set(QStringLiteral("stageProvenanceSha256"), QStringLiteral("bb"));
    expected.set(QStringLiteral("transactionId"), QStringLiteral("tx-1"));
    EXPECT_EQ(calls[0].second, EncodableValue(expected));
}

TEST_F(MirevoChannelTest, ApprovalRequiredReachesTheCallerWithItsCode) {
    answers["installUpdate"] = [](const EncodableValue&, const MethodResult& r) {
        r.error(QString::fromLatin1(kPrivilegedHelperApprovalRequired), QStringLiteral("approve in settings"));
    };
    try {
        run(mirevo->installVerifiedUpdate({"/s", "p", "a", "b", "t"}));
        FAIL() << "no error";
    } catch (const uiengine::PlatformException& e) {
        EXPECT_EQ(e.code, kPrivilegedHelperApprovalRequired);
    }
}

EncodableMap status(EncodableValue id, EncodableValue state, EncodableValue code) {
    EncodableMap m;
    m.set(QStringLiteral("transactionId"), std::move(id));
    m.set(QStringLiteral("state"), std::move(state));
    m.set(QStringLiteral("resultCode"), std::move(code));
    return m;
}

TEST(NativeInstallTransactionStatus, ParsesByIndexOrExactName) {
    const struct {
        EncodableMap json;
        const char* error;  // nullptr: parses
    } cases[] = {
        {status(QStringLiteral("t"), int64_t(3), QStringLiteral("succeeded")), nullptr},
        {status(QStringLiteral("t"), QStringLiteral("rolledBack"), int64_t(8)), nullptr},
        {status(QStringLiteral("t"), int64_t(8), int64_t(0)), "Native helper status has an invalid state."},
        {status(QStringLiteral("t"), QStringLiteral("Completed"), int64_t(0)), "Native helper status has an invalid state."},
        {status(QStringLiteral("t"), 3.0, int64_t(0)), "Native helper status has an invalid state."},
        {status(QStringLiteral("t"), int64_t(-1), int64_t(0)), "Native helper status has an invalid state."},
        {status(QStringLiteral("t"), int64_t(0), int64_t(9)), "Native helper status has an invalid result code."},
        {status(QStringLiteral("t"), int64_t(0), QStringLiteral("Succeeded")),
         "Native helper status has an invalid result code."},
        {status(QStringLiteral(""), int64_t(3), int64_t(2)), "Native helper status is missing transactionId."},
        {status(int64_t(5), int64_t(3), int64_t(2)), "Native helper status is missing transactionId."},
        {status(EncodableValue(), int64_t(99), int64_t(99)), "Native helper status is missing transactionId."},
    };
    for (const auto& c : cases) {
        if (!c.error) {
            EXPECT_NO_THROW(NativeInstallTransactionStatus::fromJson(c.json));
            continue;
        }
        try {
            NativeInstallTransactionStatus::fromJson(c.json);
            ADD_FAILURE() << c.error;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
        }
    }
    const auto parsed = NativeInstallTransactionStatus::fromJson(status(QStringLiteral("t"), int64_t(3), QStringLiteral("succeeded")));
    EXPECT_EQ(parsed.state, NativeInstallTransactionState::completed);
    EXPECT_EQ(parsed.resultCode, NativeInstallTransactionResultCode::succeeded);

    EncodableMap withDetail = status(QStringLiteral("t"), int64_t(1), int64_t(7));
    withDetail.set(QStringLiteral("detail"), int64_t(42));
    withDetail.set(QStringLiteral("responseDigestSha256"), QStringLiteral("ab"));
    EXPECT_EQ(NativeInstallTransactionStatus::fromJson(withDetail).resultCode,
              NativeInstallTransactionResultCode::recoveryRequired);
}

TEST_F(MirevoChannelTest, TransactionQueriesEchoTheId) {
    answers["queryInstallTransaction"] = [](const EncodableValue& args, const MethodResult& r) {
        r.success(status(args.toMap().getString(QStringLiteral("transactionId")), QStringLiteral("prepared"),
                         QStringLiteral("recoveryRequired")));
    };
    answers["recoverPendingInstallTransaction"] = [](const EncodableValue&, const MethodResult& r) {
        r.success(status(QStringLiteral("other"), int64_t(3), int64_t(2)));
    };
    const auto recovery = std::dynamic_pointer_cast<QueryAndRecoverNativeInstallRecovery>(mirevo->nativeInstallRecovery());
    ASSERT_TRUE(recovery);
    const NativeInstallTransactionStatus queried = run(recovery->queryInstallTransaction(QStringLiteral("tx-9")));
    EXPECT_EQ(queried.transactionId, "tx-9");
    EXPECT_EQ(queried.state, NativeInstallTransactionState::prepared);
    EXPECT_EQ(calls.back().second, EncodableValue(EncodableMap{{QStringLiteral("transactionId"), QStringLiteral("tx-9")}}));

    try {
        run(mirevo->recoverPendingInstallTransaction(QStringLiteral("tx-9")));
        FAIL() << "accepted a changed binding";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), "Native helper changed the transaction binding.");
    }
}

TEST_F(MirevoChannelTest, TransactionQueryRefusesEmptyIdAndNullAnswer) {
    EXPECT_THROW(run(mirevo->queryInstallTransaction(QString())), ArgumentError);
    EXPECT_TRUE(calls.empty());
    answer("queryInstallTransaction", EncodableValue());
    try {
        run(mirevo->queryInstallTransaction(QStringLiteral("tx")));
        FAIL() << "accepted no status";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "Native helper returned no transaction status.");
    }
}

TEST_F(MirevoChannelTest, MissingMethodReachesTheCaller) {
    EXPECT_THROW(run(mirevo->openMacOSBackgroundItemsSettings()), uiengine::MissingPluginException);
    EXPECT_THROW(run(mirevo->getExecutablePath()), uiengine::MissingPluginException);
}

TEST_F(MirevoChannelTest, FacadeUsesTheInstalledInstance) {
    answer("getExecutablePath", QStringLiteral("/opt/tamvo/tamvo"));
    MirevoPlatform::setInstance(nullptr);
    MirevoPlatform::bindMessenger(_ui.get());
    EXPECT_EQ(run(Mirevo::getExecutablePath()), QString("/opt/tamvo/tamvo"));
    MirevoPlatform::setInstance(nullptr);
    MirevoPlatform::bindMessenger(nullptr);
    EXPECT_THROW(MirevoPlatform::instance(), StateError);
}

}  // namespace
}  // namespace tamvo::update
