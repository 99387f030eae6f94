#pragma once

#include "capture/dual_audio_recorder.h"
#include "capture/meeting_engine.h"
#include "capture/panel_hosts.h"
#include "channels_product/channel_fakes.h"

#include "clock/virtual_clock.h"
#include "engine/binary_messenger.h"
#include "os/fake/fake_audio_file_writer.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_screens.h"
#include "os/fake/fake_system_audio_capture.h"
#include "os/fake/fake_user_defaults.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

#include "support/qt_printers.h"

namespace tamvo::test {

// The UI layer's end of the product channel: answers "runMeetingSession" with `answer`, with an
// error when `errorMessage` is set, or keeps the result for the test while `hold` is true.
class MeetingProductEnd : public FakeMethodEnd {
public:
    explicit MeetingProductEnd(uiengine::BinaryMessenger* messenger);

    uiengine::EncodableMap answer{{QStringLiteral("id"), QStringLiteral("m-1")}};
    std::optional<QString> errorMessage;
    // The code of that error: "unreachable" for a backend out of reach.
    QString errorCode = QStringLiteral("failed");
    bool hold = false;
    // "followMeeting": the meeting once summarised, or the results the test holds while set.
    uiengine::EncodableMap summarized{{QStringLiteral("id"), QStringLiteral("m-1")}, {QStringLiteral("status"), QStringLiteral("ready")}};
    bool holdFollow = false;
    std::vector<uiengine::MethodResult> heldFollows;
};

// The meeting recorder over fakes: a 48 kHz stereo microphone, scripted system audio and a file
// writer that writes raw samples into a private temporary folder, on the virtual clock.
class RecorderFixture : public ::testing::Test {
public:
    RecorderFixture();
    ~RecorderFixture() override;

    static constexpr int micRate = 48000;
    static constexpr int micChannels = 2;
    static constexpr int micFrames = 2048;

    // Runs queued events.
    void settle();
    // Moves the clock on by `ms` milliseconds, feeding both sources at root mean square `micLevel`
    // and `systemLevel` (0: no system buffers) as it goes, 10 ms of audio per step.
    void record(int ms, float micLevel = 0.1f, float systemLevel = 0.1f);
    // Starts the recorder and waits for the start to finish.
    void start();
    QString folderPath() const { return folder.path(); }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    QTemporaryDir folder;
    os::FakeAudioInput* microphone = nullptr;
    os::FakeSystemAudioCapture* systemAudio = nullptr;
    std::shared_ptr<os::FakeAudioFileWriter> writer = std::make_shared<os::FakeAudioFileWriter>();
    std::unique_ptr<DualAudioRecorder> recorder;
};

// The meeting engine over the recorder fixture, the real capture panels host and the product
// channel answered by a fake UI layer. Capture is allowed unless a test says otherwise.
class MeetingFixture : public RecorderFixture {
public:
    MeetingFixture();
    ~MeetingFixture() override;

    // Starts a meeting and lets its start task run.
    void startMeeting();
    // The meeting panel's last published state.
    uiengine::EncodableMap panel() const;
    bool panelVisible() const;
    // Sends a panel action as the host would.
    void panelAction(const QString& action, const uiengine::EncodableMap& arguments = {});
    // The arguments of the last "runMeetingSession", or null.
    std::optional<uiengine::EncodableMap> lastRequest() const;
    // Moves the clock on in steps of 10 ms without audio, running events.
    void run(int ms);
    // The store of kept work, where meetings kept at quit or after a failed hand-off go.
    QString keptPath() const { return folder.path() + QStringLiteral("/kept"); }
    // Where an earlier version kept meetings.
    QString legacyPath() const { return folder.path() + QStringLiteral("/kept-meetings"); }
    // The files of the kept items, descriptions included, by name.
    QStringList keptFiles() const;
    // Where the kept file `name` is; empty when no kept item holds it.
    QString keptFile(const QString& name) const;
    // A new engine on the same recorder, folders and hooks, as the next start makes it.
    void makeEngine();

    os::FakeEventTap events;
    os::FakeScreens screens;
    os::FakeUserDefaults defaults;
    os::FakePermissions permissions;
    CapturePanelsHost panels{events, screens, defaults};
    MeetingDefaultsSettings meetingDefaults{defaults};
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> messengers;
    std::unique_ptr<MeetingProductEnd> product;
    std::unique_ptr<MeetingEngine> engine;
    bool gateOpen = true;
    // Who is signed in: kept meetings are this account's.
    KeptOwner owner{QStringLiteral("http://127.0.0.1:8787/api/v1"), QStringLiteral("user-ada"), QStringLiteral("sign-in-ada")};
    bool formRecording = false;
    int deskShown = 0;
    QStringList notes;
};

}  // namespace tamvo::test
