#include "status_item_controller.h"

#include "app_hotkeys_settings.h"
#include "auth_plugin.h"
#include "capture_host.h"
#include "reminder_notifier.h"
#include "capture/meeting_engine.h"
#include "capture/panel_hosts.h"
#include "capture/voice_engines.h"

#include "os/event_tap.h"
#include "os/permissions.h"
#include "os/user_defaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace tamvo {

using os::Menu;
using os::MenuItem;

namespace {

// A row without a key equivalent: on this desktop a tray menu's keys act only while it is open,
// so a row shows the global shortcut that starts its action, when there is one.
MenuItem row(const QString& title, const QString& action, const QString& shortcut = {}) {
    MenuItem item;
    item.title = title;
    item.action = action;
    item.shortcutText = shortcut;
    return item;
}

QString gestureName(VoiceGestureModifier modifier) {
    switch (modifier) {
    case VoiceGestureModifier::control: return QStringLiteral("Ctrl");
    case VoiceGestureModifier::command: return QStringLiteral("Super");
    case VoiceGestureModifier::option: break;
    }
    return QStringLiteral("Alt");
}

// The start chord when one is recorded, else the double tap of the gesture key when it is on.
QString startShortcut(const keltrig::KeyChord& chord, bool doubleTap, VoiceGestureModifier gesture) {
    if (!chord.isEmpty()) return chord.display();
    if (doubleTap) return gestureName(gesture) + QStringLiteral(" ×2");
    return {};
}

}  // namespace

StatusItemController::StatusItemController(CaptureHost& host, Sources sources) : _host(host), _sources(sources) {}

void StatusItemController::install() {
    if (_installed) return;
    _installed = true;
    _sources.item.install(toolTip);
    applyAppearance();
    _sources.item.setMenu(buildMenu(_sources.auth.deviceToken().has_value(), QStringLiteral("Ready")));
}

void StatusItemController::refresh(bool signedIn, const QString& status) {
    applyAppearance();
    if (_installed) _sources.item.setMenu(buildMenu(signedIn, status));
}

void StatusItemController::applyAppearance() {
    if (!_installed) return;
    const QImage icon = templateIcon();
    if (_host.assistant().state() == kEngineIdle) {
        _sources.item.setImage(icon, true);
        return;
    }
    _sources.item.setImage(icon.isNull() ? QImage() : tinted(icon, activeBeige), false);
}

QImage StatusItemController::templateIcon() {
    const QImage base = statusBarBaseImage();
    if (base.isNull()) return fallbackSymbol(true);
    return base.scaled(iconPointSize, iconPointSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage StatusItemController::statusBarBaseImage() {
    const QString path = QStringLiteral(":/StatusBarIcon.png");
    // Asked first: reading an image that is not there makes the image reader load every image
    // format plug-in of the toolkit in search of one that knows it, at every start.
    if (!QFile::exists(path)) return {};
    const QImage image(path);
    if (image.isNull()) return {};
    return image.scaled(iconPointSize, iconPointSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage StatusItemController::fallbackSymbol(bool isTemplate) {
    QImage image(iconPointSize, iconPointSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A template is only a shape; the tray colours it. Black keeps the shape at full coverage.
    const QColor ink = isTemplate ? QColor(Qt::black) : QColor(26, 24, 21);
    painter.setPen(QPen(ink, 1.6));
    painter.drawRoundedRect(QRectF(1.5, 1.5, iconPointSize - 3, iconPointSize - 3), 3.5, 3.5);
    painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(5.5, 5.8), QPointF(12.5, 5.8));
    painter.drawLine(QPointF(9.0, 5.8), QPointF(9.0, 13.0));
    painter.end();
    return image;
}

QImage StatusItemController::tinted(const QImage& source, const QColor& colour) { return os::tintedImage(source, colour); }

QString StatusItemController::statusLine(const QString& status) const {
    DictateControl& dictate = _host.dictate();
    if (dictate.state() == QLatin1String("listening")) return dictate.preset().shortLabel + QStringLiteral(" · listening");
    if (dictate.state() == QLatin1String("transcribing")) return QStringLiteral("Transcribing…");
    const MeetingControl& meeting = _host.meeting();
    if (meeting.isActive()) {
        const int64_t seconds = meeting.durationSeconds();
        return QStringLiteral("Meeting · %1:%2")
            .arg(seconds / 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    // What waits to be sent is said where the user looks for how things stand.
    const QString waiting = _host.keptWaiting();
    const QString line = status.isEmpty() ? QStringLiteral("Ready · ") + dictate.preset().shortLabel : status;
    return waiting.isEmpty() ? line : line + QStringLiteral(" · ") + waiting;
}

bool StatusItemController::updateBlocks() const {
    const QString& phase = _host.updaterPhase();
    return phase == QLatin1String("mandatory") || phase == QLatin1String("blockedSupport");
}

void StatusItemController::addUpdaterRows(Menu& menu) const {
    const QString& phase = _host.updaterPhase();
    QString title;
    if (updateBlocks()) title = QStringLiteral("Update required…");
    else if (phase == QLatin1String("available")) title = QStringLiteral("Update available…");
    if (title.isEmpty()) return;
    menu.push_back(row(title, QStringLiteral("openUpdatesMenu")));
    menu.push_back(MenuItem::separator());
}

void StatusItemController::addSetupIfNeeded(Menu& menu) const {
    const bool microphone = _sources.system.microphoneAuthorization() == os::MicrophoneAuthorization::authorized;
    const bool accessibility = _sources.system.isAccessibilityTrusted();
    const bool notifications =
        ReminderNotifier::isGranted({_sources.reminders.authorizationStatus(), _sources.reminders.alertsEnabled()});
    if (microphone && accessibility && notifications) return;
    if (!microphone) menu.push_back(row(QStringLiteral("Allow Microphone…"), QStringLiteral("micMenu")));
    if (!accessibility) menu.push_back(row(QStringLiteral("Allow Accessibility…"), QStringLiteral("accessibilityMenu")));
    if (!notifications) menu.push_back(row(QStringLiteral("Allow Notifications…"), QStringLiteral("notificationsMenu")));
    menu.push_back(MenuItem::separator());
}

QString StatusItemController::displayName() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Tamvo Assistant") : name;
}

Menu StatusItemController::buildMenu(bool signedIn, const QString& status) const {
    Menu menu;
    menu.push_back(row(QStringLiteral("Open Desk…"), QStringLiteral("openDeskMenu")));
    if (_sources.defaults.boolValue(AssistantPanelHost::dockHiddenKey).value_or(false))
        menu.push_back(row(QStringLiteral("Show dock"), QStringLiteral("showDockMenu")));
    menu.push_back(MenuItem::separator());
    MenuItem statusRow = row(statusLine(status), QString());
    statusRow.enabled = false;
    menu.push_back(statusRow);
    menu.push_back(MenuItem::separator());
    addUpdaterRows(menu);

    if (!signedIn) {
        menu.push_back(row(QStringLiteral("Sign in to Tamvo Assistant…"), QStringLiteral("signInMenu")));
    } else {
        addSetupIfNeeded(menu);
        DictateControl& dictate = _host.dictate();
        const QString& assistantState = _host.assistant().state();
        const bool blocked = updateBlocks();
        if (_host.meeting().isActive()) {
            menu.push_back(row(QStringLiteral("Finish meeting"), QStringLiteral("finishMeetingMenu")));
            menu.push_back(row(QStringLiteral("Cancel"), QStringLiteral("cancelCaptureMenu")));
        } else if (dictate.state() == QLatin1String("listening")) {
            menu.push_back(row(QStringLiteral("Finish · ") + dictate.preset().shortLabel, QStringLiteral("finishDictateMenu")));
            menu.push_back(row(QStringLiteral("Cancel"), QStringLiteral("cancelCaptureMenu")));
        } else if (dictate.state() == kEngineIdle && assistantState == kEngineIdle) {
            // A required update shows the capture rows disabled; the dictation and rewrite
            // switches do not, so that choosing the row explains itself with a note.
            const AppHotkeysSettings& keys = _sources.hotkeys;
            MenuItem dictateRow =
                row(QStringLiteral("Dictate · ") + dictate.preset().shortLabel, QStringLiteral("dictateMenu"),
                    keys.dictateEnabled()
                        ? startShortcut(keys.voiceStart(), keys.dictateDoubleTapEnabled(), keys.dictateGesture())
                        : QString());
            dictateRow.enabled = !blocked;
            menu.push_back(dictateRow);
            MenuItem assistantRow =
                row(QStringLiteral("Tamvo Assistant"), QStringLiteral("assistantMenu"),
                    startShortcut(keys.agentStart(), keys.assistantDoubleTapEnabled(), keys.assistantGesture()));
            assistantRow.enabled = !blocked;
            menu.push_back(assistantRow);
            MenuItem meetingRow = row(QStringLiteral("Record meeting"), QStringLiteral("meetingMenu"));
            meetingRow.enabled = !blocked;
            menu.push_back(meetingRow);
            const auto& presets = dictate.presets();
            if (!presets.empty()) {
                const auto home = std::find_if(presets.begin(), presets.end(),
                                               [&](const CapturePreset& p) { return p.id == dictate.homePresetId(); });
                const CapturePreset& homePreset = home != presets.end() ? *home : dictate.preset();
                MenuItem presetRow = row(QStringLiteral("Active preset · ") + homePreset.shortLabel, QString());
                presetRow.enabled = !blocked;
                for (const CapturePreset& preset : presets) {
                    MenuItem choice = row(preset.name, QStringLiteral("presetMenu"));
                    choice.representedObject = preset.id;
                    choice.checked = preset.id == dictate.homePresetId();
                    choice.enabled = !blocked;
                    presetRow.submenu.push_back(choice);
                }
                menu.push_back(presetRow);
            }
        } else {
            menu.push_back(row(assistantState != kEngineIdle ? QStringLiteral("End Tamvo session") : QStringLiteral("Cancel"),
                               QStringLiteral("cancelCaptureMenu")));
        }
        menu.push_back(MenuItem::separator());
        const keltrig::KeyChord& rewrite = _sources.hotkeys.rewrite();
        menu.push_back(row(QStringLiteral("Improve selected text"), QStringLiteral("refineMenu"),
                           _sources.hotkeys.rewriteEnabled() && !rewrite.isEmpty() ? rewrite.display() : QString()));
    }
    menu.push_back(MenuItem::separator());
    menu.push_back(row(QStringLiteral("Quit ") + displayName(), QStringLiteral("quitMenu")));
    return menu;
}

}  // namespace tamvo
