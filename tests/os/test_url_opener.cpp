#include "os/fake/fake_url_opener.h"
#include "os/linux/url_opener.h"

#include <QDesktopServices>
#include <QObject>
#include <gtest/gtest.h>

namespace tamvo::os {
namespace test_url_opener {

// Stands in for the desktop's handler of one scheme, so no browser is started.
class SchemeCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> received;
public slots:
    void handle(const QUrl& url) { received.append(url); }
};

TEST(DesktopUrlOpenerTest, HandsValidUrlsToTheDesktopAndRefusesOthers) {
    SchemeCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("tamvotest"), &catcher, "handle");
    DesktopUrlOpener opener;

    const QUrl good(QStringLiteral("tamvotest://callback?state=abc"));
    EXPECT_TRUE(opener.openUrl(good));
    for (const QUrl& bad : {QUrl(), QUrl(QStringLiteral("relative/path")), QUrl(QStringLiteral("http://[::1"))}) {
        EXPECT_FALSE(opener.openUrl(bad)) << bad.toString().toStdString();
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("tamvotest"));
    ASSERT_EQ(catcher.received.size(), 1);
    EXPECT_EQ(catcher.received[0], good);
}

TEST(FakeUrlOpenerTest, RecordsRequestsAndCanBeToldToFail) {
    FakeUrlOpener fake;
    const QUrl a(QStringLiteral("https://example.org/a"));
    const QUrl b(QStringLiteral("https://example.org/b"));
    EXPECT_TRUE(fake.openUrl(a));
    fake.setFails(true);
    EXPECT_FALSE(fake.openUrl(b));
    EXPECT_FALSE(FakeUrlOpener().openUrl(QUrl(QStringLiteral("relative"))));
    EXPECT_EQ(fake.requested(), (QList<QUrl>{a, b}));
    EXPECT_EQ(fake.opened(), QList<QUrl>{a});
}

}  // namespace
}  // namespace tamvo::os

#include "test_url_opener.moc"
