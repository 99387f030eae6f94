#include "lindvo_keychain.h"

#include "os/fake/fake_keychain.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using tamvo::LindvoKeychain;
using tamvo::os::FakeKeychain;
using tamvo::os::KeychainError;

namespace test_lindvo_keychain {

const QString kService = QStringLiteral("svc");
const QString kAccount = QStringLiteral("desktop-device-token");

class LindvoKeychainTest : public ::testing::Test {
protected:
    FakeKeychain fake;
    LindvoKeychain keychain{fake};
};

}  // namespace
using namespace test_lindvo_keychain;

TEST_F(LindvoKeychainTest, SaveReplacesByDeletingThenAdding) {
    EXPECT_FALSE(tamvo::test::run(keychain.read(kService, kAccount)));
    tamvo::test::run(keychain.save(QStringLiteral("first"), kService, kAccount));
    tamvo::test::run(keychain.save(QStringLiteral("sëcond ✓"), kService, kAccount));
    EXPECT_EQ(tamvo::test::run(keychain.read(kService, kAccount)), QStringLiteral("sëcond ✓"));
    EXPECT_EQ(fake.itemCount(), 1u);
    EXPECT_EQ(fake.stored(kService, kAccount), QString::fromUtf8("sëcond ✓").toUtf8());
    using Op = FakeKeychain::Operation;
    const QList<FakeKeychain::Call> expected = {
        {Op::read, kService, kAccount},   {Op::remove, kService, kAccount}, {Op::add, kService, kAccount},
        {Op::remove, kService, kAccount}, {Op::add, kService, kAccount},    {Op::read, kService, kAccount},
    };
    EXPECT_EQ(fake.calls(), expected);
}

TEST_F(LindvoKeychainTest, DeleteOfAMissingItemIsQuiet) {
    tamvo::test::run(keychain.deleteItem(kService, kAccount));
    tamvo::test::run(keychain.save(QStringLiteral("t"), kService, kAccount));
    tamvo::test::run(keychain.deleteItem(kService, kAccount));
    tamvo::test::run(keychain.deleteItem(kService, kAccount));
    EXPECT_FALSE(tamvo::test::run(keychain.read(kService, kAccount)));
    EXPECT_EQ(fake.itemCount(), 0u);
}

TEST_F(LindvoKeychainTest, FailuresAreSilentAndReadsShowWhatIsStored) {
    tamvo::test::run(keychain.save(QStringLiteral("old"), kService, kAccount));
    // The delete is refused, so the add meets the old item and fails too: the old value stays.
    fake.fail(FakeKeychain::Operation::remove, KeychainError{KeychainError::Code::interactionNotAllowed, {}});
    EXPECT_NO_THROW(tamvo::test::run(keychain.save(QStringLiteral("new"), kService, kAccount)));
    EXPECT_EQ(tamvo::test::run(keychain.read(kService, kAccount)), QStringLiteral("old"));
    fake.fail(FakeKeychain::Operation::remove, std::nullopt);

    fake.fail(FakeKeychain::Operation::add, KeychainError{KeychainError::Code::unavailable, {}});
    tamvo::test::run(keychain.save(QStringLiteral("newer"), kService, kAccount));
    EXPECT_FALSE(tamvo::test::run(keychain.read(kService, kAccount)));

    fake.fail(FakeKeychain::Operation::add, std::nullopt);
    tamvo::test::run(keychain.save(QStringLiteral("kept"), kService, kAccount));
    fake.fail(FakeKeychain::Operation::read, KeychainError{KeychainError::Code::failed, {}});
    EXPECT_FALSE(tamvo::test::run(keychain.read(kService, kAccount)));
}

TEST_F(LindvoKeychainTest, BytesThatAreNotUtf8ReadAsNone) {
    fake.store(kService, kAccount, QByteArray("\xff\xfe\x41", 3));
    EXPECT_FALSE(tamvo::test::run(keychain.read(kService, kAccount)));
    fake.remove(kService, kAccount);
    fake.store(kService, kAccount, QByteArray());
    EXPECT_EQ(tamvo::test::run(keychain.read(kService, kAccount)), QString());
}
