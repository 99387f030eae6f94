#pragma once

#include "os/permissions.h"

#include <QDBusConnection>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <QStringList>

namespace tamvo::os {

// What this session really offers: input monitoring and synthetic input need an X11 display
// with the XInput2 or RECORD and XTEST extensions, accessibility also the AT-SPI bus, the
// microphone an ALSA capture device or an input of the sound server, system audio a PulseAudio
// (or PipeWire) server. Nothing here can be granted by the user, so requests prompt nobody; the
// one settings place that helps is the desktop's sound settings, for the microphone, opened
// where the desktop has a known one.
class LinuxPermissions final : public Permissions {
    Q_OBJECT
public:
    // The parts of the process environment the probes look at.
    struct Environment {
        QString display;      // $DISPLAY
        QString sessionType;  // $XDG_SESSION_TYPE
        QString soundDeviceDir = QStringLiteral("/dev/snd");
        QString pulseSocket;  // $PULSE_SERVER when it names a socket, else $XDG_RUNTIME_DIR/pulse/native
        // How many audio inputs the sound server offers (Bluetooth and USB headsets behind
        // PulseAudio or PipeWire have no ALSA capture node); none when unset.
        std::function<int()> soundServerInputs;
        // The absolute path of an installed program, or empty; and starting one on its own (no
        // shell), true when it started.
        std::function<QString(const QString& name)> findProgram;
        std::function<bool(const QString& program, const QStringList& arguments)> launch;

        static Environment fromProcess();
    };

    // The session bus is connected on the first probe that needs it, not at construction.
    explicit LinuxPermissions(Environment environment = Environment::fromProcess());
    LinuxPermissions(Environment environment, QDBusConnection bus);

    MicrophoneAuthorization microphoneAuthorization() const override;
    QCoro::Task<bool> requestMicrophoneAccess() override;
    bool isAccessibilityTrusted() const override;
    bool canListenToEvents() const override;
    bool canCaptureScreen() const override;
    bool openPrivacySettings(PrivacyPane pane) override;
    bool hasPrivacySettings(PrivacyPane pane) const override;
    // The desktop's sound settings program and its arguments; none where no known one is
    // installed.
    std::optional<std::pair<QString, QStringList>> soundSettings() const;
    QString unavailableReason() const override;
    bool hasX11Session() const override;
    // The bus's own switch (org.a11y.Status IsEnabled), which desktops tie to their accessibility
    // setting; toolkits publish their applications' text only while it is on.
    bool isAccessibilityBusEnabled() const override;
    QString accessibilityBusSwitch() const override;
    QString howToGrant(PrivacyPane pane) const override;

private:
    struct XProbe {
        bool reachable = false;
        bool xtest = false;
        bool xinput = false;
        bool record = false;
    };

    // A yes that another process gave (the bus daemon, the sound server) is kept a while, and
    // asked again beside the caller on a thread of its own: the checks every take makes never
    // wait on another process. A no, or no answer yet, is asked at once: it is what the user is
    // about to be told.
    class KeptYes {
    public:
        explicit KeptYes(std::chrono::milliseconds keep);
        bool ask(const std::function<bool()>& check) const;

    private:
        struct State;
        std::chrono::milliseconds _keep;
        std::shared_ptr<State> _state;
    };

    bool isWayland() const;
    // Extensions never change while a display lives, so one probe per process is enough.
    const XProbe& xProbe() const;
    bool atSpiBusReachable() const;
    static bool atSpiBusReachableOn(const QDBusConnection& connection);
    const QDBusConnection& bus() const;

    Environment _environment;
    mutable std::optional<QDBusConnection> _bus;
    mutable std::optional<XProbe> _xProbe;
    KeptYes _atSpiBus{std::chrono::seconds(5)};
    KeptYes _busEnabled{std::chrono::seconds(5)};
    KeptYes _serverInputs{std::chrono::seconds(5)};
};

}  // namespace tamvo::os
