#include "platform/link_opener.h"
#include "platform/product.h"

#include "os/fake/fake_url_opener.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_link_opener {

struct LinkCase {
    const char* url;
    bool opens;
};

class OpenUrl : public testing::TestWithParam<LinkCase> {};

TEST_P(OpenUrl, OnlyWebAndMailLinksReachTheOpener) {
    os::FakeUrlOpener opener;
    const QUrl url(QString::fromUtf8(GetParam().url));
    if (GetParam().opens) {
        EXPECT_NO_THROW(openUrl(url, opener));
        EXPECT_EQ(opener.opened(), QList<QUrl>{url});
    } else {
        EXPECT_THROW(openUrl(url, opener), UrlOpenError);
        EXPECT_TRUE(opener.requested().isEmpty()) << "handed to the desktop";
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, OpenUrl,
                         testing::Values(LinkCase{"https://example.com/forum?topic=1#top", true},
                                         LinkCase{"http://127.0.0.1:8787/account", true},
                                         LinkCase{"HTTPS://Example.com", true},
                                         LinkCase{"mailto:help@example.com?subject=Hi", true},
                                         LinkCase{"file:///etc/passwd", false},
                                         LinkCase{"javascript:alert(1)", false},
                                         LinkCase{"tamvo://auth/callback?state=x", false},
                                         LinkCase{"ftp://example.com/file", false},
                                         LinkCase{"smb://server/share", false},
                                         LinkCase{"http:no-host", false},
                                         LinkCase{"example.com/page", false},
                                         LinkCase{"", false}));

TEST(OpenUrlFailure, RefusalBecomesCouldNotOpen) {
    os::FakeUrlOpener opener;
    opener.setFails(true);
    const QUrl url(QStringLiteral("https://example.com/page?q=1"));
    try {
        openUrl(url, opener);
        FAIL() << "no error";
    } catch (const UrlOpenError& e) {
        EXPECT_STREQ(e.what(), "Could not open https://example.com/page?q=1");
        EXPECT_EQ(e.uri(), url);
    }
    EXPECT_EQ(opener.requested(), QList<QUrl>{url});
    EXPECT_TRUE(opener.opened().isEmpty());
}

TEST(OpenUrlFailure, RefusedSchemeNamesTheAddress) {
    os::FakeUrlOpener opener;
    try {
        openUrl(QUrl(QStringLiteral("file:///tmp/x")), opener);
        FAIL() << "no error";
    } catch (const UrlOpenError& e) {
        EXPECT_STREQ(e.what(), "Could not open file:///tmp/x");
    }
}

TEST(Product, SiteAndAccountPageOpen) {
    os::FakeUrlOpener opener;
    const QUrl account(Product::siteUrl().toString() + QStringLiteral("/account"));
    openUrl(Product::siteUrl(), opener);
    openUrl(account, opener);
    openUrl(Product::feedbackUrl(), opener);
    ASSERT_EQ(opener.opened().size(), 3);
    EXPECT_EQ(opener.opened()[1].path(), QStringLiteral("/account"));
    for (const QUrl& u : opener.opened()) EXPECT_EQ(u.scheme(), QStringLiteral("https"));
}

}  // namespace
}  // namespace tamvo
