#include "meeting_engine/meeting_fixture.h"

#include "capture/own_sounds.h"
#include "capture/reply_speech_player.h"
#include "os/fake/fake_audio_player.h"
#include "os/fake/fake_notifications.h"

#include <functional>
#include <vector>

namespace tamvo {
namespace test_own_sounds {

// Any bytes do for the fake player.
const QString kReply = QString::fromLatin1(QByteArray("RIFF....WAVEfmt sound").toBase64());

// The app's sounds beside a meeting recorder over fakes: a spoken reply through the speech player
// and a reminder that asks for a sound, due whenever the test delivers it.
class OwnSoundsTest : public test::RecorderFixture {
protected:
    OwnSoundsTest() { notifications.setSettings({os::NotificationAuthorization::authorized, true}); }

    // Adds a reminder due now and shows it; answers whether it was shown with its sound.
    bool reminderSounds() {
        os::NotificationRequest request;
        request.identifier = QStringLiteral("r-%1").arg(++reminders);
        request.content.title = QStringLiteral("Water the plants");
        request.content.playsSound = true;
        test::run(notifications.add(request));
        notifications.deliverDue();
        return !notifications.delivered().isEmpty() && notifications.delivered().last().content.playsSound;
    }
    bool replyPlays() { return speech.playBase64(kReply, QStringLiteral("audio/wav")); }

    os::FakeAudioPlayer audio;
    ReplySpeechPlayer speech{audio};
    os::FakeNotifications notifications;
    int reminders = 0;
};

TEST_F(OwnSoundsTest, EverySoundIsHeardOnlyWhileNoMeetingRecords) {
    OwnSounds sounds(*recorder, speech, notifications);
    // Before, while recording (paused too) and after: the one decision goes for every sound.
    struct Step {
        const char* moment;
        std::function<void()> act;
        bool muted;
    };
    const std::vector<Step> steps{
        {"before the meeting", [] {}, false},
        {"recording", [this] { start(); }, true},
        {"paused", [this] { recorder->pauseRecording(); }, true},
        {"finished", [this] { recorder->stopRecording(); settle(); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.moment);
        step.act();
        EXPECT_EQ(sounds.muted(), step.muted);
        EXPECT_EQ(notifications.soundsMuted(), step.muted);
        EXPECT_EQ(replyPlays(), !step.muted);
        EXPECT_EQ(audio.isPlaying(), !step.muted);
        EXPECT_EQ(reminderSounds(), !step.muted);
        // Shown all the same, only silent.
        EXPECT_EQ(notifications.delivered().last().content.title, QStringLiteral("Water the plants"));
        speech.stop();
    }
}

TEST_F(OwnSoundsTest, AReplyPlayingWhenAMeetingStartsStops) {
    OwnSounds sounds(*recorder, speech, notifications);
    ASSERT_TRUE(replyPlays());
    const int stops = audio.stopCount();
    start();
    EXPECT_FALSE(speech.isPlaying());
    EXPECT_FALSE(audio.isPlaying());
    EXPECT_GT(audio.stopCount(), stops);
}

TEST_F(OwnSoundsTest, GoneItLetsEverySoundBeHeardAgain) {
    start();
    {
        OwnSounds sounds(*recorder, speech, notifications);
        EXPECT_FALSE(replyPlays());
    }
    EXPECT_FALSE(notifications.soundsMuted());
    EXPECT_TRUE(replyPlays());
    EXPECT_TRUE(reminderSounds());
}

}  // namespace test_own_sounds
}  // namespace tamvo
