#pragma once

#include "channel_fakes.h"
#include "clock/virtual_clock.h"
#include "controller/mirevo_controller.h"
#include "controller_fakes.h"
#include "os/fake/fake_url_opener.h"
#include "test_feed.h"
#include "ui_channel_fixture.h"
#include "updater/updater_bootstrap.h"
#include "updater/updater_config.h"
#include "updater/updater_controller_factory.h"
#include "updater/updater_controller_holder.h"

#include <QTemporaryDir>

#include <memory>

namespace tamvo::test {

// A signed feed in a folder, the update package's native side scripted, the capture channel's
// native end answering (not busy by default), and a virtual clock.
class UpdateAppTest : public UiChannelTest {
protected:
    UpdateAppTest();
    ~UpdateAppTest() override;

    // Publishes one release as the feed's only one.
    void publish(update::test::TestRelease release);
    // The configuration with the feed's key trusted and its folder as the base.
    UpdaterConfig config() const;
    UpdaterFactoryOptions factoryOptions() const;
    UpdaterBootstrap::ControllerFactory factory();
    // A controller made by the factory over the feed, attached to `holder` when given.
    std::unique_ptr<update::MirevoController> makeController();
    // What the native side heard on "updaterState", as "phase version mandatory".
    QStringList pushes() const;
    void setBusy(bool busy) { _busy = busy; }
    // Runs the event loop, pausing between rounds so that work off the thread can finish, until
    // `done` holds or `ms` milliseconds passed.
    static bool waitUntil(const std::function<bool()>& done, int ms = 10000);

    QTemporaryDir rootDir;
    QString root;
    update::test::TestFeed feed;
    std::shared_ptr<update::test::FakeMirevoPlatform> mirevo = std::make_shared<update::test::FakeMirevoPlatform>();
    VirtualClock virtualClock;
    ScopedClock scopedClock{virtualClock};
    FakeMethodEnd capture;
    // The desktop's opener, for fresh-install downloads.
    mutable os::FakeUrlOpener urlOpener;

private:
    bool _busy = false;
};

}  // namespace tamvo::test
