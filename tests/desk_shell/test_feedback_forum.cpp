#include "screens/desk_shell/feedback_forum.h"

#include "os/fake/fake_url_opener.h"
#include "os/fake/fake_user_defaults.h"
#include "os/linux/json_user_defaults.h"
#include "platform/product.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_feedback_forum {

FeedbackForum forumWith(std::optional<os::StoredValue> stored, os::UrlOpener& opener) {
    return FeedbackForum(
        [stored]() -> std::unique_ptr<os::UserDefaults> {
            auto store = std::make_unique<os::FakeUserDefaults>();
            if (stored) store->set(FeedbackForum::kAddressKey, *stored);
            return store;
        },
        opener);
}

struct AddressCase {
    const char* what;
    std::optional<os::StoredValue> stored;
    const char* address;  // null: the product's feedback forum
};

class FeedbackAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(FeedbackAddress, ComesFromTheSettingWhenItIsAWebPageOverHttps) {
    os::FakeUrlOpener opener;
    const FeedbackForum forum = forumWith(GetParam().stored, opener);
    const QUrl expected = GetParam().address ? QUrl(QString::fromUtf8(GetParam().address)) : Product::feedbackUrl();
    EXPECT_EQ(forum.address(), expected) << GetParam().what;
    EXPECT_TRUE(forum.open());
    EXPECT_EQ(opener.opened(), QList<QUrl>{expected});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FeedbackAddress,
    testing::Values(AddressCase{"unset", std::nullopt, nullptr},
                    AddressCase{"https page", os::StoredValue("https://forum.example.org/c/feedback"),
                                "https://forum.example.org/c/feedback"},
                    AddressCase{"surrounding spaces", os::StoredValue("  https://forum.example.org/t/1  "),
                                "https://forum.example.org/t/1"},
                    AddressCase{"plain http", os::StoredValue("http://forum.example.org"), nullptr},
                    AddressCase{"a local file", os::StoredValue("file:///home/user/x.desktop"), nullptr},
                    AddressCase{"not an address", os::StoredValue("forum"), nullptr},
                    AddressCase{"empty", os::StoredValue(""), nullptr},
                    AddressCase{"another kind", os::StoredValue(true), nullptr}));

TEST(FeedbackForum, DefaultIsAnHttpsPage) {
    EXPECT_EQ(Product::feedbackUrl().scheme(), QStringLiteral("https"));
    EXPECT_FALSE(Product::feedbackUrl().host().isEmpty());
}

TEST(FeedbackForum, RefusedOpenIsReportedQuietly) {
    os::FakeUrlOpener opener;
    opener.setFails(true);
    const FeedbackForum forum = forumWith(std::nullopt, opener);
    EXPECT_FALSE(forum.open());
    EXPECT_EQ(opener.requested(), QList<QUrl>{Product::feedbackUrl()});
}

TEST(FeedbackForum, ReadsTheUiPreferencesFileAtEveryUse) {
    os::FakeUrlOpener opener;
    const FeedbackForum forum([] { return std::unique_ptr<os::UserDefaults>(os::JsonUserDefaults::openPreferences()); },
                              opener);
    EXPECT_EQ(forum.address(), Product::feedbackUrl());
    os::JsonUserDefaults::openPreferences()->set(FeedbackForum::kAddressKey, QStringLiteral("https://talk.example.net/"));
    EXPECT_EQ(forum.address(), QUrl(QStringLiteral("https://talk.example.net/")));
    os::JsonUserDefaults::openPreferences()->remove(FeedbackForum::kAddressKey);
}

}  // namespace
}  // namespace tamvo
