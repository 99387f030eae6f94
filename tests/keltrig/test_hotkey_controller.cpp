#include "hotkey_controller.h"
#include "keltrig_test_support.h"

#include "clock/virtual_clock.h"
#include "os/fake/fake_hot_key_registry.h"
#include "support/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>

using namespace keltrig;
using namespace keltrig::test;
using tamvo::os::FakeEventTap;
using tamvo::os::FakeHotKeyRegistry;
using tamvo::os::HotKeyError;
namespace EF = tamvo::os::EventFlags;

namespace test_hotkey_controller {

QStringList* capturedLines = nullptr;

void captureHandler(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (capturedLines && context.category && QByteArray(context.category) == "tamvo.hotkeys") capturedLines->append(message);
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        capturedLines = &lines;
        previous = qInstallMessageHandler(captureHandler);
    }
    void TearDown() override {
        qInstallMessageHandler(previous);
        capturedLines = nullptr;
    }

    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped{clock};
    FakeHotKeyRegistry registry;
    FakeEventTap tap;
    CustomChordDetector detector{tap};
    HotkeyController controller{registry, detector};
    std::map<uint32_t, int> fired;
    QStringList lines;
    QtMessageHandler previous = nullptr;

    ChordBinding binding(uint32_t id, KeyChord chord) { return ChordBinding{id, chord, [this, id] { ++fired[id]; }}; }
    void settle() { QCoreApplication::processEvents(); }
};

}  // namespace
using namespace test_hotkey_controller;

TEST_F(ControllerTest, PlainChordIsRegisteredAndFiresAfterTheCallback) {
    EXPECT_TRUE(controller.replaceAll({binding(1, KeyChord(34, 768, 1))}).empty());
    ASSERT_EQ(registry.registered().size(), 1u);
    EXPECT_EQ(registry.registered().at(1), (FakeHotKeyRegistry::Chord{34, 768}));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QString::fromUtf8("[hotkeys] hotkey registered id=1 chord=Shift+Super+I"));

    EXPECT_TRUE(registry.press(34, 768));
    EXPECT_EQ(fired[1], 0);  // the hop to the handler is asynchronous
    settle();
    EXPECT_EQ(fired[1], 1);
}

TEST_F(ControllerTest, BindingsAreSortedByKind) {
    const auto failed = controller.replaceAll({
        binding(2, KeyChord(55, 256, 1)),      // command alone, pressed once: dropped
        binding(3, KeyChord(0, 0, 1)),         // empty: skipped silently
        binding(4, KeyChord(55, 256, 2)),      // detector
        binding(5, KeyChord(0, 256, 1, 11)),   // combo: detector
        binding(6, KeyChord(40, 4096, 1)),     // hot key
    });
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(registry.registered().size(), 1u);
    EXPECT_TRUE(registry.registered().contains(6));
    EXPECT_EQ(tap.globalMonitorCount(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("drop-unsupported")),
              QStringList{QString::fromUtf8("[hotkeys] hotkey drop-unsupported id=2 chord=Super")});
    EXPECT_TRUE(lines.filter(QStringLiteral("id=3")).isEmpty());

    tapModifier(tap, 55, EF::command);
    tapModifier(tap, 55, EF::command);
    keyDown(tap, 0, EF::command);
    keyDown(tap, 11, EF::command);
    EXPECT_EQ(fired[4], 1);
    EXPECT_EQ(fired[5], 1);
    EXPECT_EQ(fired[2], 0);
}

TEST_F(ControllerTest, RefusedChordIsReportedAndTheOthersStillFire) {
    registry.occupy(34, 768);
    const auto failed = controller.replaceAll({binding(1, KeyChord(34, 768, 1)), binding(2, KeyChord(2, 4096, 1))});
    EXPECT_EQ(failed, std::vector<uint32_t>{1});
    const QStringList failures = lines.filter(QStringLiteral("register-failed"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0], QString::fromUtf8("[hotkeys] hotkey register-failed id=1 status=-9878 reason=taken chord=Shift+Super+I"));
    EXPECT_FALSE(registry.press(34, 768));
    EXPECT_TRUE(registry.press(2, 4096));
    settle();
    EXPECT_EQ(fired[1], 0);
    EXPECT_EQ(fired[2], 1);
}

TEST_F(ControllerTest, UnavailableSessionReportsEveryPlainChord) {
    registry.failAll(HotKeyError{HotKeyError::Code::unavailable});
    const auto failed = controller.replaceAll({binding(1, KeyChord(34, 768)), binding(3, KeyChord(1, 256))});
    EXPECT_EQ(failed, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(lines.filter(QStringLiteral("status=-9879 reason=unavailable")).size(), 2);
}

TEST_F(ControllerTest, ReplaceAllUnregistersFirstAndKeepsOneRegistrationPerBinding) {
    const std::vector<ChordBinding> list{binding(1, KeyChord(34, 768)), binding(2, KeyChord(2, 4096))};
    EXPECT_TRUE(controller.replaceAll(list).empty());
    EXPECT_TRUE(controller.replaceAll(list).empty());  // its own earlier chords do not block it
    EXPECT_EQ(registry.registered().size(), 2u);
    EXPECT_TRUE(registry.press(34, 768));
    settle();
    EXPECT_EQ(fired[1], 1);

    controller.replaceAll({binding(5, KeyChord(55, 256, 2))});
    EXPECT_TRUE(registry.registered().empty());
    EXPECT_EQ(tap.globalMonitorCount(), 1);
    controller.replaceAll({});
    EXPECT_TRUE(registry.registered().empty());
    EXPECT_EQ(tap.globalMonitorCount(), 0);
    EXPECT_EQ(tap.localMonitorCount(), 0);
}

TEST_F(ControllerTest, PressQueuedBeforeAReplaceIsIgnored) {
    controller.replaceAll({binding(1, KeyChord(34, 768))});
    registry.press(34, 768);
    controller.replaceAll({binding(2, KeyChord(35, 768))});
    settle();
    EXPECT_EQ(fired[1], 0);
    EXPECT_EQ(fired[2], 0);
}

TEST_F(ControllerTest, DetectorBindingsWithoutAnyMonitorAreReported) {
    // A key monitor that cannot be installed never delivers a double-tap.
    struct Failing final : tamvo::os::EventTap {
        std::unique_ptr<tamvo::os::EventMonitor> addGlobalMonitor(tamvo::os::EventMask, GlobalHandler) override { return {}; }
        std::unique_ptr<tamvo::os::EventMonitor> addLocalMonitor(tamvo::os::EventMask, LocalHandler) override { return {}; }
        tamvo::os::TapCreation createTap(tamvo::os::TapLocation, tamvo::os::EventMask, bool, TapHandler,
                                         tamvo::os::TapHandlerThread) override {
            return {};
        }
        quint64 currentModifierFlags() const override { return 0; }
        quint32 pressedMouseButtons() const override { return 0; }
        QPointF mouseLocation() const override { return {}; }
        std::optional<tamvo::os::EventTapError> postKeyStroke(quint16, quint64, std::optional<qint64>) override {
            return tamvo::os::EventTapError{};
        }
    } failing;
    CustomChordDetector blind(failing);
    HotkeyController withoutMonitors(registry, blind);
    const auto failed = withoutMonitors.replaceAll(
        {binding(4, KeyChord(55, 256, 2)), binding(6, KeyChord(40, 4096)), binding(5, KeyChord(0, 0, 1, 11))});
    EXPECT_EQ(failed, (std::vector<uint32_t>{4, 5}));
}
