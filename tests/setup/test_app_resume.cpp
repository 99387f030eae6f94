#include "screens/setup/app_resume.h"

#include "engine/engine.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>

namespace tamvo::test {
namespace test_app_resume {

using uiengine::AppLifecycleState;

TEST(AppResume, WatchesOnlyTheReturnToTheForegroundOfTheBoundEngine) {
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    QObject context;
    int resumes = 0;
    AppResume::bind(nullptr);
    EXPECT_FALSE(AppResume::watch(&context, [&] { ++resumes; }));

    AppResume::bind(&engine);
    EXPECT_EQ(AppResume::engine(), &engine);
    const QMetaObject::Connection watch = AppResume::watch(&context, [&] { ++resumes; });
    EXPECT_TRUE(watch);
    for (const AppLifecycleState state : {AppLifecycleState::Inactive, AppLifecycleState::Hidden, AppLifecycleState::Paused})
        engine.setLifecycleState(state);
    EXPECT_EQ(resumes, 0);
    engine.setLifecycleState(AppLifecycleState::Resumed);
    EXPECT_EQ(resumes, 1);

    QObject::disconnect(watch);
    engine.setLifecycleState(AppLifecycleState::Inactive);
    engine.setLifecycleState(AppLifecycleState::Resumed);
    EXPECT_EQ(resumes, 1);
    AppResume::bind(nullptr);
}

TEST(AppResume, AWatchEndsWithItsContext) {
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    AppResume::bind(&engine);
    int resumes = 0;
    auto context = std::make_unique<QObject>();
    AppResume::watch(context.get(), [&] { ++resumes; });
    context.reset();
    engine.setLifecycleState(AppLifecycleState::Inactive);
    engine.setLifecycleState(AppLifecycleState::Resumed);
    EXPECT_EQ(resumes, 0);
    AppResume::bind(nullptr);
}

TEST(AppResume, ABoundEngineThatGoesAwayUnbindsItself) {
    auto engine = std::make_unique<uiengine::Engine>(QStringLiteral("tamvo.desk"));
    AppResume::bind(engine.get());
    engine.reset();
    EXPECT_EQ(AppResume::engine(), nullptr);
}

}  // namespace
}  // namespace tamvo::test
