#include "gesture_test_support.h"

#include "capture/preset_picker_panel.h"
#include "capture/preset_picker_widget.h"
#include "desk_chrome.h"

#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_screens.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_preset_picker {

CapturePreset preset(const QString& id, const QString& label, std::optional<int64_t> slot = std::nullopt) {
    return CapturePreset{id, id, label, QStringLiteral("paste"), slot};
}

// A window that records what the picker asks of it.
struct ViewLog {
    int created = 0;
    int destroyed = 0;
    std::vector<QRectF> frames;
};

class RecordingView final : public PresetPickerView {
public:
    explicit RecordingView(ViewLog& log) : _log(log) { ++_log.created; }
    ~RecordingView() override { ++_log.destroyed; }
    void setRows(const std::array<QString, 3>&) override {}
    void present(const QRectF& frame) override { _log.frames.push_back(frame); }

private:
    ViewLog& _log;
};

class PickerTest : public ::testing::Test {
protected:
    PickerTest() {
        screens.setScreens({os::Screen{QRectF(0, 0, 1920, 1080), QRectF(0, 40, 1920, 1016)}});
    }

    void show(const std::vector<CapturePreset>& presets, const QString& activeId, bool installKeys = true, double lift = 0) {
        picker.show(
            presets, activeId, [this](const CapturePreset& chosen) { confirmed.push_back(chosen); }, [this] { ++cancels; },
            installKeys, lift);
    }
    bool press(quint16 keyCode, const QString& characters = {}) {
        return events.inject(test::keyEvent(os::InputEventType::keyDown, keyCode, characters));
    }

    os::FakeEventTap events;
    os::FakeScreens screens;
    ViewLog views;
    PresetPickerPanel picker{events, screens, [this] { return std::make_unique<RecordingView>(views); }};
    std::vector<CapturePreset> confirmed;
    int cancels = 0;
    const std::vector<CapturePreset> abc{preset("a", "a", 1), preset("b", "Bee", 3), preset("c", "c", 3)};
};

TEST_F(PickerTest, RowsCentreTheActivePresetAndArrowsMoveThroughTheList) {
    struct Case {
        const char* name;
        std::vector<CapturePreset> presets;
        QString activeId;
        std::vector<quint16> keys;
        QStringList rows;
    };
    const std::vector<CapturePreset> one{preset("solo", "Solo")};
    const std::vector<Case> cases{
        {"active B", abc, "b", {}, {"A", "BEE", "C"}},
        {"down", abc, "b", {125}, {"BEE", "C", "A"}},
        {"up from the start", abc, "b", {126}, {"C", "A", "BEE"}},
        {"down wraps", abc, "c", {125}, {"C", "A", "BEE"}},
        {"unknown active id", abc, "zzz", {}, {"C", "A", "BEE"}},
        {"one preset", one, "solo", {125, 126}, {"SOLO", "SOLO", "SOLO"}},
        {"left, right and keypad Enter do nothing", abc, "b", {123, 124, 76}, {"A", "BEE", "C"}},
        {"no presets", {}, "b", {125, 36}, {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.presets, c.activeId);
        for (const quint16 key : c.keys) press(key);
        EXPECT_EQ(picker.labels(), c.rows);
        EXPECT_TRUE(picker.isShown());
    }
    EXPECT_TRUE(confirmed.empty());
    EXPECT_EQ(cancels, 0);
}

TEST_F(PickerTest, ReturnAndSpaceConfirmTheHighlightedPresetAfterHiding) {
    for (const quint16 key : {quint16(36), quint16(49)}) {
        confirmed.clear();
        show(abc, "b");
        press(125);
        press(key);
        ASSERT_EQ(confirmed.size(), 1u);
        EXPECT_EQ(confirmed[0].id, "c");
        EXPECT_FALSE(picker.isShown());
        EXPECT_EQ(picker.monitorCount(), 0);
    }
}

TEST_F(PickerTest, DigitsPickTheFirstPresetOfThatSlot) {
    struct Case {
        QString characters;
        std::optional<QString> chosen;
    };
    const std::vector<Case> cases{
        {"3", QString("b")}, {"+3", QString("b")}, {"1", QString("a")}, {"7", std::nullopt},
        {"2", std::nullopt},  {"0", std::nullopt},  {"x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters.toStdString());
        confirmed.clear();
        show(abc, "a");
        press(20, c.characters);
        if (c.chosen) {
            ASSERT_EQ(confirmed.size(), 1u);
            EXPECT_EQ(confirmed[0].id, *c.chosen);
            EXPECT_FALSE(picker.isShown());
        } else {
            EXPECT_TRUE(confirmed.empty());
            EXPECT_TRUE(picker.isShown());
        }
    }
}

TEST_F(PickerTest, SlotDigitsParseLikeDecimalIntegersFromOneToFive) {
    struct Case {
        QString text;
        std::optional<int> slot;
    };
    const std::vector<Case> cases{{"1", 1}, {"5", 5},  {"+4", 4},          {"03", 3},          {"6", std::nullopt},
                                  {"0", std::nullopt}, {"-3", std::nullopt}, {"", std::nullopt}, {" 3", std::nullopt},
                                  {"3a", std::nullopt}, {"+", std::nullopt}, {"99999999999", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(pickerSlotDigit(c.text), c.slot) << c.text.toStdString();
}

TEST_F(PickerTest, EscCancelsAndHidingKeepsTheList) {
    show(abc, "b");
    press(125);
    press(53);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(picker.isShown());
    EXPECT_TRUE(picker.labels().isEmpty());
    EXPECT_EQ(picker.monitorCount(), 0);
    EXPECT_EQ(picker.presets().size(), 3u);
    EXPECT_EQ(picker.index(), 2);
    // The monitors are gone: keys do nothing more.
    press(53);
    press(36);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(confirmed.empty());
    EXPECT_EQ(views.created, views.destroyed);
}

TEST_F(PickerTest, TheKeysAlsoReachTheApplications) {
    show(abc, "b");
    EXPECT_EQ(picker.monitorCount(), 2);
    EXPECT_TRUE(press(125));
    EXPECT_TRUE(events.inject(test::keyEvent(os::InputEventType::keyDown, 125), os::FakeEventTap::Destination::thisApplication));
    EXPECT_EQ(picker.labels(), (QStringList{"C", "A", "BEE"}));
}

TEST_F(PickerTest, WithoutKeysThePickerOnlyShows) {
    show(abc, "b", false);
    EXPECT_EQ(picker.monitorCount(), 0);
    EXPECT_EQ(events.globalMonitorCount() + events.localMonitorCount(), 0);
    press(53);
    EXPECT_TRUE(picker.isShown());
}

TEST_F(PickerTest, ANewShowReplacesTheWindowAndItsMonitors) {
    show(abc, "a");
    show(abc, "c");
    EXPECT_EQ(views.created, 2);
    EXPECT_EQ(views.destroyed, 1);
    EXPECT_EQ(events.globalMonitorCount(), 1);
    EXPECT_EQ(events.localMonitorCount(), 1);
    press(36);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].id, "c");
}

TEST_F(PickerTest, ThePanelSitsCentredAboveTheBottomOfTheMainScreen) {
    struct Case {
        const char* name;
        QList<os::Screen> screens;
        int main;
        double lift;
        QRectF frame;
        QRectF qtFrame;
    };
    const os::Screen wide{QRectF(0, 0, 1920, 1080), QRectF(0, 40, 1920, 1016)};
    const os::Screen right{QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1000)};
    const std::vector<Case> cases{
        {"main screen", {wide}, 0, 0, QRectF(886, 90, 148, 118), QRectF(886, 872, 148, 118)},
        {"lifted", {wide}, 0, 30, QRectF(886, 120, 148, 118), QRectF(886, 842, 148, 118)},
        {"second screen is main", {wide, right}, 1, 0, QRectF(2486, 50, 148, 118), QRectF(2486, 912, 148, 118)},
        {"no main screen", {right, wide}, -1, 0, QRectF(2486, 50, 148, 118), QRectF(2486, 856, 148, 118)},
        {"no screen", {}, -1, 0, QRectF(326, 50, 148, 118), QRectF(326, 432, 148, 118)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens.setScreens(c.screens, c.main);
        show(abc, "a", false, c.lift);
        EXPECT_EQ(picker.frame(), c.frame);
        EXPECT_EQ(views.frames.back(), c.qtFrame);
    }
}

TEST(PresetPickerWidget, IsAFloatingWindowThatNeverTakesFocus) {
    PresetPickerWidget widget;
    const Qt::WindowFlags flags = widget.windowFlags();
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(widget.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(widget.size(), QSize(148, 118));
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Pixels in `band` (rows of the image) whose colour is near `colour`, out of the inner columns.
int pixelsNear(const QImage& image, int top, int bottom, const QColor& colour) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 10; x < image.width() - 10; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200 && distance(pixel, colour) < 60) ++count;
        }
    }
    return count;
}

TEST(PresetPickerWidget, DrawsARoundedSheetWithTheMiddleRowInTheAccentColour) {
    PresetPickerWidget widget;
    widget.setRows({QStringLiteral("CLEAN"), QStringLiteral("EMAIL"), QStringLiteral("NOTES")});
    const QPixmap shot = widget.grab();
    const QString path = QDir(test::tempHome()).filePath(QStringLiteral("preset_picker.png"));
    ASSERT_TRUE(shot.save(path));
    const QImage image = shot.toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(148, 118) * shot.devicePixelRatio());

    // Rounded corners stay transparent; the sheet is drawn inside.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(146, 116).alpha(), 0);
    EXPECT_LT(distance(image.pixelColor(74, 4), NQNS::sheet()), 6);
    EXPECT_EQ(image.pixelColor(74, 4).alpha(), 255);
    // Rows, top to bottom in the image: 24-46, 50-72, 76-98.
    EXPECT_GT(pixelsNear(image, 50, 72, NQNS::accent()), 5);
    EXPECT_EQ(pixelsNear(image, 24, 46, NQNS::accent()), 0);
    EXPECT_EQ(pixelsNear(image, 76, 98, NQNS::accent()), 0);
    EXPECT_GT(pixelsNear(image, 24, 46, NQNS::muted()), 5);
    EXPECT_GT(pixelsNear(image, 76, 98, NQNS::muted()), 5);
    // Nothing is drawn between the rows and the edges.
    EXPECT_EQ(pixelsNear(image, 6, 20, NQNS::muted()), 0);
}

}  // namespace test_preset_picker
}  // namespace tamvo
