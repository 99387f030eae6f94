#include "app_delegate.h"
#include "app_termination.h"
#include "capture_host.h"
#include "capture_log.h"
#include "desktop_appearance_sync.h"
#include "desk_chrome.h"
#include "desktop_entry.h"
#include "scroll_area_accessible.h"
#include "clock/clock.h"
#include "clock/real_clock.h"
#include "engine/app_loader.h"
#include "engine/engine.h"
#include "hotkey_capture.h"
#include "keltrig_plugin.h"
#include "native_host.h"
#include "product_bridge.h"
#include "single_instance.h"
#include "window_backdrops.h"

#include "os/app_installer.h"
#include "os/accessibility_worker.h"
#include "os/linux/atspi_accessibility.h"
#include "os/linux/clipboard_pasteboard.h"
#include "os/linux/dbus_notifications.h"
#include "os/linux/held_key_events.h"
#include "os/linux/loaded_audio_devices.h"
#include "os/linux/memory_release.h"
#include "os/linux/portal_desktop_appearance.h"
#include "os/linux/loaded_audio_file_writer.h"
#include "os/linux/json_user_defaults.h"
#include "os/linux/launch_threads.h"
#include "os/linux/linux_permissions.h"
#include "os/linux/process_runner.h"
#include "os/linux/qt_screens.h"
#include "installer/folder_swap_installer.h"
#include "os/linux/relaunch_installer.h"
#include "os/standard_dirs.h"
#include "os/linux/secret_service_keychain.h"
#include "os/linux/tray_status_item.h"
#include "os/linux/url_opener.h"
#include "os/linux/x11_keyboard/x11_event_tap.h"
#include "os/linux/x11_keyboard/x11_workspace.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLockFile>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// What the start needs a little later is set up beside it instead of in its way, in two steps.
// All of it is process-wide and safe to set up from any thread; whoever needs a part first finds
// it ready, or does what is still missing itself. Nothing of it is ever released.
//
// Before the toolkit starts: the font configuration, which the first text the desk lays out
// reads (its configuration files take several milliseconds to parse), and then the UI module with
// the libraries it adds, as the engine's loader opens it (all symbols bound, never unloaded): the
// loader then finds it loaded. The module's static initialisers only set up constants. The
// launch lets the thread go once it runs, and waits for it when it ends early.
struct EarlyPreparation {
    std::thread thread;
    ~EarlyPreparation() {
        if (thread.joinable()) thread.join();
    }
};

// The font configuration is set up once: two threads setting it up at the same time would each
// parse all of it and keep one. The toolkit's font database, prepared below, waits for this one.
std::promise<void>& fontConfigurationReady() {
    static std::promise<void> ready;
    return ready;
}

std::thread prepareFontsAndModuleInBackground() {
    return tamvo::os::startThreadBeside([] {
        if (void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD)) {
            if (const auto init = reinterpret_cast<int (*)()>(dlsym(fontconfig, "FcInit"))) init();
        }
        fontConfigurationReady().set_value();
        // The executable's own folder, as the toolkit reads it later; no application object yet.
        const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        if (executable.isEmpty()) return;
        const QString module = uiengine::AppLoader::modulePathBeside(executable);
        dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    });
}

// Once the toolkit runs: the toolkit's font database, then what the UI module prepares of it (its
// typefaces with their fallbacks), which the desk's first layout looks up (font files are opened
// again in the thread that draws, but the database and the fallback lists are shared). The
// session bus connection is made by the status area's look-up, which starts right after. (The
// keyring library loads on the keyring thread, which prepares it at the same time.)
void prepareLibrariesInBackground(const QString& uiModule) {
    tamvo::os::startThreadBeside([uiModule] {
        fontConfigurationReady().get_future().wait();
        QFontDatabase::families();
        uiengine::AppLoader::prepareLoaded(uiModule);
    }).detach();
}

// Where the swaps of installed app folders keep their journals; the launcher (placed beside, in
// the same data folder) finds them there.
QString installJournalDirectory() { return tamvo::os::StandardDirs::appSupportDir() + QStringLiteral("/install-journals"); }

// The command the desktop entry starts the app with. An installed folder's copy is started through
// its launcher, placed outside the folder, which settles a swap an update left cut short before it
// runs anything from the folder; a build tree's copy is started directly.
QStringList desktopCommand(bool installedFolder) {
    const QString program = QCoreApplication::applicationFilePath();
    if (!installedFolder) return {program};
    const QString folder = QCoreApplication::applicationDirPath();
    const std::optional<QString> launcher = tamvo::update::FolderSwapInstaller::placeLauncher(
        folder + QLatin1Char('/') + QLatin1String(tamvo::update::FolderSwapInstaller::kLauncherName),
        QFileInfo(installJournalDirectory()).path());
    // The folder's path, not the running file's, which after a swap lies in the kept old folder.
    const QString inFolder = folder + QLatin1Char('/') + QFileInfo(program).fileName();
    return launcher ? QStringList{*launcher, inFolder} : QStringList{inFolder};
}

// The installer of this run. An installed app folder carries its version beside the executable,
// in a VERSION file ("1.4.0" or "1.4.0+57"); there an update swaps the whole folder, and a swap a
// previous run left half done is rolled back first. Anywhere else (a build tree) the app only
// relaunches itself. `quit` ends the app the way the tray's Quit row does.
std::unique_ptr<tamvo::os::AppInstaller> makeInstaller(std::function<void()> quit) {
    const QString folder = QCoreApplication::applicationDirPath();
    QFile versionFile(folder + QStringLiteral("/VERSION"));
    if (!versionFile.open(QIODevice::ReadOnly)) return std::make_unique<tamvo::os::RelaunchInstaller>();
    const QString text = QString::fromUtf8(versionFile.readAll()).trimmed();
    tamvo::update::FolderSwapInstaller::Options options;
    options.installDirectory = folder;
    options.journalDirectory = installJournalDirectory();
    // The launcher did this already when the desktop started the app through it; a start from the
    // folder itself does it here.
    tamvo::update::FolderSwapInstaller::settleInterruptedSwaps(options.journalDirectory, folder);
    options.betweenRenames = tamvo::update::FolderSwapInstaller::pauseBetweenRenamesHook();
    // The whole text is the version (the update's check reads its build metadata the same way).
    options.versionInfo = tamvo::update::FolderSwapInstaller::versionInfoFromText(text);
    // The folder's path, not the running file's: after the swap that one lies in the kept old folder.
    options.executablePath = folder + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    options.relaunch = [executable = options.executablePath]() -> std::optional<tamvo::os::InstallerError> {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(tamvo::os::RelaunchInstaller::parentPidVariable),
                           QString::number(QCoreApplication::applicationPid()));
        QProcess process;
        process.setProgram(executable);
        process.setProcessEnvironment(environment);
        if (!process.startDetached())
            return tamvo::os::InstallerError{QStringLiteral("relaunchFailure"),
                                             QStringLiteral("The application could not be started again.")};
        return std::nullopt;
    };
    options.quit = [quit = std::move(quit)] { QTimer::singleShot(0, qApp, quit); };
    return std::make_unique<tamvo::update::FolderSwapInstaller>(std::move(options));
}

// How long after the desk's first content the start's follow-up work has run.
constexpr tamvo::Millis kStartSettles{2000};
// How long a thread of the global pool waits for more work before it ends.
constexpr tamvo::Millis kPoolThreadsLinger{1000};

int runApplication(int argc, char** argv) {
    // The threads the start runs beside the main one allocate only briefly; sharing two heaps
    // instead of one each keeps their pages from staying with the process once they are done.
    mallopt(M_ARENA_MAX, 2);
    // A large block (a decoded image, a buffer a decoder used once) is mapped on its own and goes
    // back to the system as soon as it is freed, instead of leaving a hole in the heap: the
    // threshold stays where it is rather than growing to the largest block freed so far.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // SIGTERM and SIGINT quit the way the tray's Quit row does, so the session ends cleanly, at
    // any moment from here on.
    tamvo::AppTermination::catchTerminationSignals();

    // After an update's relaunch, the previous process must be gone before this one starts. A
    // relaunch follows "Restart & install" in the desk, which comes back with the new version.
    const bool relaunched = qEnvironmentVariableIsSet(tamvo::os::RelaunchInstaller::parentPidVariable);
    if (!tamvo::os::RelaunchInstaller::awaitRestartParentExitIfRequested())
        return tamvo::os::AppInstaller::relaunchFailureExitStatus;

    // The single-instance lock, whose file is synced to disk, is taken beside the toolkit's start.
    const QString socketPath = tamvo::SingleInstance::defaultSocketPath();
    const auto lockTaken = std::make_shared<std::promise<std::unique_ptr<QLockFile>>>();
    std::future<std::unique_ptr<QLockFile>> instanceLock = lockTaken->get_future();
    tamvo::os::startThreadBeside([lockTaken, socketPath] {
        lockTaken->set_value(tamvo::SingleInstance::takeLock(socketPath));
    }).detach();
    EarlyPreparation fontsAndModule{prepareFontsAndModuleInBackground()};
    QApplication app(argc, argv);
    // The pool's threads run the start's short background jobs (decoding the orb's frames, reading
    // files); one that has nothing more to do ends soon, its stack with it.
    QThreadPool::globalInstance()->setExpiryTimeout(kPoolThreadsLinger.count());
    // Before the accessibility bridge joins its bus, so that it sees what the bridge lets through.
    tamvo::os::HeldKeyEvents heldKeys;
    tamvo::ScrollAreaAccessible::install();
    // No window of ours shows black before its first painting.
    tamvo::WindowBackdrops::install();
    QApplication::setApplicationName(QStringLiteral("TamvoAssistant"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tamvo Assistant"));
    tamvo::DesktopEntry::applyIdentity();
    QApplication::setQuitOnLastWindowClosed(tamvo::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    // Until the host is up there is nothing to wind down.
    std::function<void()> stop = tamvo::AppTermination::terminate;
    tamvo::AppTermination::watchSignals([&stop] { stop(); });

    // A second launch is a reopen (or a "tamvo:" URL) for the running app.
    const tamvo::SingleInstance::Request request = tamvo::SingleInstance::requestFromArguments(QApplication::arguments());
    tamvo::SingleInstance instance(socketPath);
    instance.adoptLock(instanceLock.get());
    // Holding the lock makes this launch the running one; its socket opens once the desk's first
    // screen is out (a second launch waits for it meanwhile).
    if (!instance.holdsLock() && !instance.listen()) {
        if (tamvo::SingleInstance::sendToRunning(instance.socketPath(), request)) {
            // A second launch ends here; nothing of it is still at work when it goes.
            fontsAndModule.thread.join();
            return 0;
        }
        std::fprintf(stderr, "TamvoAssistant: running without the single-instance socket\n");
    }
    // Only the instance that runs: a second launch destroys the application object while ending.
    fontsAndModule.thread.detach();
    // Every keyring job runs on the keyring thread, whose loop answers while the main thread is busy.
    tamvo::os::SecretServiceKeychain keychain;
    // The keyring library sets itself up there meanwhile; the stored sign-in is still read only
    // once the desk's first frame is out, and that read then only waits for its own item.
    tamvo::os::SecretServiceKeychain::prepareKeyring();
    const QString uiModule = uiengine::AppLoader::defaultModulePath();
    prepareLibrariesInBackground(uiModule);
    // First of the facilities: it asks the session bus for a status area beside the start.
    tamvo::os::TrayStatusItem statusItem;

    const auto defaults = tamvo::os::JsonUserDefaults::openUserDefaults();
    tamvo::os::DesktopUrlOpener urlOpener;
    tamvo::os::LinuxPermissions permissions;
    tamvo::os::DBusNotifications notifications;
    const std::unique_ptr<tamvo::os::AppInstaller> installer = makeInstaller([&stop] { stop(); });
    const bool installedFolder = dynamic_cast<tamvo::update::FolderSwapInstaller*>(installer.get()) != nullptr;
    if (relaunched) tamvo::DeskChrome::showDesk();
    tamvo::os::x11::X11Workspace workspace;
    tamvo::os::ClipboardPasteboard pasteboard;
    tamvo::os::x11::X11EventTap eventTap;
    // Other applications' trees are read on threads of their own, each with its own connection.
    tamvo::os::AccessibilityWorker accessibility([] { return std::make_unique<tamvo::os::AtSpiAccessibility>(); });
    tamvo::os::QtScreens screens;
    // The microphone, the player and the system audio load their libraries on first use.
    const std::shared_ptr<tamvo::os::LoadedAudioDevices> audio = tamvo::os::LoadedAudioDevices::standard();
    std::optional<tamvo::NativeHost> host;
    host.emplace(tamvo::NativeHost::Platform{
        keychain, *defaults, urlOpener, permissions, notifications, *installer, workspace, statusItem, pasteboard,
        eventTap, accessibility, screens, [audio] { return audio->makeAudioInput(); },
        [](uiengine::PluginRegistrar& registrar) { keltrig::KeltrigPlugin::registerWithRegistrar(&registrar); },
        uiModule, [audio] { return audio->makeAudioPlayer(); }, [audio] { return audio->makeSystemAudioCapture(); },
        std::make_shared<tamvo::os::LoadedAudioFileWriter>(tamvo::os::LoadedAudioFileWriter::defaultModulePath()),
        [] { return keltrig::HotkeyCapture::anyRunning(); }});
    stop = [&host] { host->quitFromSignal(); };
    const QString error = host->launch();
    if (!error.isEmpty()) std::fprintf(stderr, "TamvoAssistant: the desk could not start: %s\n", qPrintable(error));
    // Reduced motion and light or dark come from the desktop, and follow it.
    tamvo::os::PortalDesktopAppearance appearance;
    std::optional<tamvo::DesktopAppearanceSync> appearanceSync;
    if (uiengine::Engine* engine = host->engine()) appearanceSync.emplace(*engine, appearance);

    tamvo::AppDelegate& delegate = host->delegate();
    // The desktop file that names the app and hands "tamvo:" URLs to it, on the first start; its
    // files and the registration's processes come after the desk's first frame with content, as
    // nothing on the first screen needs them.
    tamvo::os::LinuxProcessRunner processes;
    std::optional<QCoro::Task<void>> desktopEntry;
    // What the start allocated and freed, and the stack its deepest calls dirtied, go back to the
    // system once the first screen is out.
    // The work that follows the first screen (the keyring read, the permission checks, the panels
    // made behind the desk, the desktop file) allocates and frees in turn for a moment more; what it
    // leaves free goes back once, when it has run.
    std::unique_ptr<tamvo::Timer> settledRelease;
    delegate.afterDeskFrame([&delegate, &settledRelease] {
        delegate.afterDeskContent([&settledRelease] {
            tamvo::os::releaseUnusedMemory();
            settledRelease = tamvo::os::releaseUnusedMemoryAfter(kStartSettles);
        });
    });
    delegate.afterDeskContent([&processes, &desktopEntry, installedFolder] {
        desktopEntry.emplace(tamvo::DesktopEntry::installForUser(processes, desktopCommand(installedFolder)));
    });
    delegate.afterDeskContent([&instance] {
        if (instance.holdsLock() && !instance.listen())
            std::fprintf(stderr, "TamvoAssistant: running without the single-instance socket\n");
    });
    QObject::connect(&instance, &tamvo::SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(tamvo::AppDelegate::hasVisibleWindows()); });
    QObject::connect(&instance, &tamvo::SingleInstance::urlReceived, &delegate,
                     [&delegate](const QUrl& url) { delegate.openUrls({QString::fromUtf8(url.toEncoded())}); });
    if (request.kind == tamvo::SingleInstance::Request::Kind::openUrl)
        delegate.openUrls({QString::fromUtf8(request.url.toEncoded())});

    if (!tamvo::AppTermination::requested()) app.exec();
    // The accessibility bridge holds each key event while it asks the accessibility bus whether a
    // listener takes it (100 ms at most); those of the last moments (the release of the key that
    // chose Quit) come back before anything goes. One that never comes back (an input method
    // took it) holds the end for a second at most.
    if (QAccessible::isActive() && heldKeys.anyHeld()) {
        QEventLoop settle;
        QObject::connect(&heldKeys, &tamvo::os::HeldKeyEvents::allBack, &settle, &QEventLoop::quit);
        const auto bound = tamvo::clock().singleShot(std::chrono::seconds(1), [&settle] { settle.quit(); });
        settle.exec();
    }
    // The host goes before the application; a signal now has nothing left to stop.
    stop = [] {};
    appearanceSync.reset();
    host.reset();
    // What its tasks still waited for will never come; they unwind while the facilities they may
    // touch on the way out are still there: a call the host dropped unanswered is answered as
    // failed through the event queue, and a sleep ends.
    for (int round = 0; round < 8; ++round) QCoreApplication::sendPostedEvents();
    tamvo::RealClock::endPendingSleeps();
    // A call to the UI layer that is still under way (a meeting's summary followed) will never be
    // answered now: its caller unwinds with a failure, without the event queue.
    tamvo::ProductBridge::abandonCalls();
    // Nothing asks the keyring any more; a read still under way is dropped with its thread.
    tamvo::os::SecretServiceKeychain::stopKeyringThread();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = runApplication(argc, argv);
    // Everything of ours is gone by here, the application object too. Qt Multimedia 6.4 tears its
    // sound-server connection down in an exit handler while that connection's thread may still be
    // reading, and crashes now and again; the process ends without the exit handlers instead,
    // once the log is on disk.
    tamvo::CaptureLog::waitUntilWritten();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}
