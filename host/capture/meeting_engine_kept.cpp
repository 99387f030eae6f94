// Meetings that did not reach the server: kept with their key and account, sent again once the
// server answers or the user asks, discarded only on the user's answer, and recordings left by a
// quit or a crash taken up at the next start.

#include "meeting_engine.h"
#include "meeting_engine_internal.h"

#include "product_bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace tamvo {

using namespace meeting_internal;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

QJsonObject readDescription(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

KeptOwner ownerOf(const QJsonObject& object) {
    return KeptOwner{object.value(QStringLiteral("backend")).toString(), object.value(QStringLiteral("account")).toString(),
                     object.value(QStringLiteral("signIn")).toString()};
}

KeptSendFailure readFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ProductBridgeError& error) {
        return {error.sendFailure(), error.localizedDescription()};
    } catch (const std::exception& error) {
        return {{SendFailure::Kind::unusable, 0, true}, descriptionOf(error)};
    }
}

}  // namespace

std::optional<QString> MeetingEngine::keep(const MeetingTake& take, const Handoff& handoff, const QString& key,
                                           const KeptOwner& owner) {
    if (key.isEmpty() || !owner.present()) return std::nullopt;
    KeptItem item;
    item.key = key;
    item.kind = KeptKind::meeting;
    item.owner = owner;
    const QString micName = QFileInfo(take.micPath).fileName();
    const std::optional<QString> systemName =
        take.systemPath ? std::optional<QString>(QFileInfo(*take.systemPath).fileName()) : std::nullopt;
    item.data = nlohmann::ordered_json::parse(
        QJsonDocument(describe(micName, systemName, handoff)).toJson(QJsonDocument::Compact).toStdString());
    item.files << micName;
    if (systemName) item.files << *systemName;
    // The description first, naming its files; then the files. Should the move not finish, the item
    // goes and the recording stays where it was, described, for the next start to take up.
    if (!_store.put(item) || !_store.attachFile(key, micName, take.micPath) ||
        (take.systemPath && !_store.attachFile(key, *systemName, *take.systemPath))) {
        if (_store.item(key)) {
            // A file moved in goes back first.
            if (QFileInfo::exists(_store.pathOf(key, micName)) && !QFileInfo::exists(take.micPath))
                QFile::rename(_store.pathOf(key, micName), take.micPath);
            if (systemName && QFileInfo::exists(_store.pathOf(key, *systemName)) && !QFileInfo::exists(*take.systemPath))
                QFile::rename(_store.pathOf(key, *systemName), *take.systemPath);
            _store.remove(key);
        }
        return std::nullopt;
    }
    // The description beside the recording is the kept item's now.
    QFile::remove(progressPath(take.micPath));
    return key;
}

QCoro::Task<MeetingEngine::Sent> MeetingEngine::send(QString key, KeptOwner owner) {
    auto answer = std::make_shared<std::optional<EncodableMap>>();
    const KeptWork store = _store;
    KeptWork::Sender upload = [answer, store](KeptItem item) -> QCoro::Task<void> {
        const Handoff handoff = handoffOf(QJsonDocument::fromJson(QByteArray::fromStdString(item.data.dump())).object());
        const QString mic = store.pathOf(item.key, QString::fromStdString(item.data.value("mic", std::string())));
        const QString systemName = QString::fromStdString(item.data.value("system", nlohmann::ordered_json()).is_string()
                                                              ? item.data["system"].get<std::string>()
                                                              : std::string());
        std::optional<QString> system;
        if (!systemName.isEmpty() && QFileInfo::exists(store.pathOf(item.key, systemName))) system = store.pathOf(item.key, systemName);
        auto request = ProductBridge::runMeetingSession(mic, system, handoff.meetingType, handoff.summaryLanguage,
                                                        handoff.summaryInstructions, handoff.spokenLanguageHint,
                                                        handoff.durationSeconds, handoff.bookmarks, item.key);
        *answer = co_await std::move(request);
    };
    const KeptDelivery delivery = co_await store.deliver(key, owner, std::move(upload), &readFailure);
    Sent sent{delivery, *answer, {}};
    if (delivery == KeptDelivery::unknown || delivery == KeptDelivery::refused)
        if (const std::optional<KeptItem> item = store.item(key)) sent.failure = item->reason;
    co_return sent;
}

void MeetingEngine::askToDiscardKept() {
    if (_askingToDiscard || !_shownKept) return;
    const QString key = *_shownKept;
    const quint64 generation = _generation;
    const Alive alive = _alive;
    // The user closes the panel; the meeting stays kept, to be sent later.
    const auto keepIt = [alive, generation, key] {
        const auto engine = alive.lock();
        if (!engine || generation != (*engine)->_generation || (*engine)->_shownKept != key) return;
        MeetingEngine& self = **engine;
        self._shownKept.reset();
        self._bubble.hide();
        self._phase = kPhaseIdle;
        self.note(QStringLiteral("Meeting kept · it is sent once the server answers"));
    };
    if (!confirmDiscardKept) {
        keepIt();
        return;
    }
    const std::optional<KeptItem> item = _store.item(key);
    const int64_t seconds =
        item ? handoffOf(QJsonDocument::fromJson(QByteArray::fromStdString(item->data.dump())).object()).durationSeconds : 0;
    _askingToDiscard = true;
    confirmDiscardKept(seconds, [alive, key, keepIt](bool discard) {
        const auto engine = alive.lock();
        if (!engine) return;
        (*engine)->_askingToDiscard = false;
        CaptureLog::info(logArea, QStringLiteral("discard-answer"), {{QStringLiteral("discard"), discard}, {QStringLiteral("kept"), key}});
        if (discard) (*engine)->discardKept(key);
        else keepIt();
    });
}

void MeetingEngine::discardKept(const QString& key) {
    if (_shownKept == key) {
        _shownKept.reset();
        if (_phase == kPhaseError) {
            _bubble.hide();
            _phase = kPhaseIdle;
        }
    }
    const std::optional<KeptItem> item = _store.item(key);
    if (!item || item->state == KeptState::delivered) {
        // Sent meanwhile, by itself: nothing is left to discard.
        note(QStringLiteral("The meeting had already reached the server"));
        return;
    }
    if (_uploadingKey == key) {
        // On its way right now: it goes once that upload ends, unless it arrived.
        _discardWhenSent = key;
        return;
    }
    _store.remove(key);
    CaptureLog::info(logArea, QStringLiteral("kept-discarded"), {{QStringLiteral("kept"), key}});
    note(QStringLiteral("Meeting discarded"));
    if (onChanged) onChanged();
    if (waitingMeetings() == 0) resendWhenReachable(false);
}

void MeetingEngine::retryKept() {
    if (_phase != kPhaseError || !_shownKept) return;
    _retryAsked = true;
    if (_uploadingKept) return;
    _phase = kPhaseProcessing;
    _bubble.setStatus(QStringLiteral("processing"), QStringLiteral("Sending…"));
    _bubble.publish();
    detach(uploadKeptMeetings());
}

void MeetingEngine::resendWhenReachable(bool resend) {
    if (!resend) {
        _resendTimer.reset();
        return;
    }
    if (_resendTimer) return;
    _resendSince = clock().monotonic();
    _resendSlow = false;
    const Alive alive = _alive;
    const auto attempt = [alive] {
        const auto engine = alive.lock();
        if (!engine) return;
        MeetingEngine& self = **engine;
        if (!self._uploadingKept) detach(self.uploadKeptMeetings());
        // Long out of reach: asked less often from then on. The clock lets a timer's own callback
        // replace it.
        if (!self._resendSlow && self._resendTimer && clock().monotonic() - self._resendSince >= slowResendAfter) {
            self._resendSlow = true;
            self._resendTimer = clock().periodic(slowResendInterval, [alive] {
                if (const auto e = alive.lock(); e && !(*e)->_uploadingKept) detach((*e)->uploadKeptMeetings());
            });
        }
    };
    _resendTimer = clock().periodic(resendInterval, attempt);
}

void MeetingEngine::keepOnQuit() {
    std::optional<std::pair<MeetingTake, Handoff>> kept;
    QString key = _meetingKey;
    if (_recorder.isRecording()) {
        const Handoff handoff = currentHandoff(_bubble.meetingType(), _bubble.summaryLanguage());
        try {
            kept.emplace(_recorder.stopRecording(), handoff);
        } catch (const std::exception& error) {
            logError(QStringLiteral("keep-failed"), {{QStringLiteral("error"), descriptionOf(error)}});
        }
    } else if (_handingOver && !_store.item(_handingOverKey)) {
        // Its upload went from where it was recorded: kept now, with the same key.
        kept = _handingOver;
        key = _handingOverKey;
    }
    const bool starting = _starting;
    ++_generation;
    _starting = false;
    _askingToDiscard = false;
    _handingOver.reset();
    _handingOverKey.clear();
    _shownKept.reset();
    resendWhenReachable(false);
    if (starting) {
        // Nothing was recorded yet.
        const std::optional<QString> mic = _recorder.micPath();
        _recorder.stopAndCleanUp();
        _recorder.dropFiles();
        _recorder.discardOutputFile();
        if (mic) QFile::remove(progressPath(*mic));
    }
    if (kept) {
        if (keep(kept->first, kept->second, key, _meetingOwner)) {
            CaptureLog::info(logArea, QStringLiteral("kept"),
                             {{QStringLiteral("mic"), QFileInfo(kept->first.micPath).fileName()},
                              {QStringLiteral("duration"), kept->second.durationSeconds}});
        } else {
            // The files stay where they are, described: the next start takes them up.
            logError(QStringLiteral("keep-failed"), {{QStringLiteral("mic"), kept->first.micPath}});
        }
    }
    if (isActive() || _phase != kPhaseIdle) _bubble.hide();
    setActive(false);
    _phase = kPhaseIdle;
}

void MeetingEngine::adoptLeftRecordings() {
    const QString from = _recorder.recordingFolder();
    if (from.isEmpty() || !QFileInfo(from).isDir()) return;
    const QDir dir(from);
    for (const QString& name : dir.entryList({QStringLiteral("*_mic.m4a")}, QDir::Files, QDir::Name)) {
        const QString mic = dir.filePath(name);
        // The running recording, or one on its way, is no leftover.
        if ((_recorder.isRecording() || _starting) && _recorder.micPath() == mic) continue;
        if (_handingOver && _handingOver->first.micPath == mic) continue;
        const QJsonObject progress = readDescription(progressPath(mic));
        QString systemPath = mic;
        systemPath.replace(systemPath.size() - 8, 8, QStringLiteral("_system.m4a"));
        MeetingTake take{mic, std::nullopt};
        if (DualAudioRecorder::fileHasAudio(systemPath)) take.systemPath = systemPath;
        else QFile::remove(systemPath);
        // A recording that ended before any audio reached its file holds nothing to send.
        if (!DualAudioRecorder::fileHasAudio(mic)) {
            deleteTake(take);
            continue;
        }
        // Its own key and account, as its description says; one from before they were written is
        // the account's signed in now.
        QString key = progress.value(QStringLiteral("key")).toString();
        if (key.isEmpty() || _store.item(key)) key = KeptWork::newKey();
        KeptOwner owner = ownerOf(progress.value(QStringLiteral("owner")).toObject());
        if (!owner.present()) owner = hooks.owner();
        const Handoff handoff = handoffOf(progress);
        if (keep(take, handoff, key, owner)) {
            CaptureLog::info(logArea, QStringLiteral("recovered"),
                             {{QStringLiteral("mic"), name}, {QStringLiteral("duration"), handoff.durationSeconds}});
        } else {
            logError(QStringLiteral("recover-failed"), {{QStringLiteral("mic"), name}});
        }
    }
}

void MeetingEngine::takeOverLegacyMeetings() {
    const QString folder = _legacyFolder ? _legacyFolder() : QString();
    const KeptOwner owner = hooks.owner();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !owner.present()) return;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QJsonObject description = readDescription(dir.filePath(name));
        const QString micName = description.value(kKeptMic).toString();
        // Only a plain name inside the folder: a description never points elsewhere.
        if (!plainName(micName) || !QFileInfo(dir.filePath(micName)).isFile()) {
            logError(QStringLiteral("kept-unreadable"), {{QStringLiteral("file"), name}});
            continue;
        }
        const QString systemName = description.value(kKeptSystem).toString();
        MeetingTake take{dir.filePath(micName), std::nullopt};
        if (plainName(systemName) && QFileInfo(dir.filePath(systemName)).isFile()) take.systemPath = dir.filePath(systemName);
        if (keep(take, handoffOf(description), KeptWork::newKey(), owner)) {
            QFile::remove(dir.filePath(name));
            CaptureLog::info(logArea, QStringLiteral("kept-taken-over"), {{QStringLiteral("mic"), micName}});
        }
    }
    QDir().rmdir(folder);
}

int64_t MeetingEngine::waitingMeetings() const {
    const KeptOwner owner = hooks.owner();
    return owner.present() ? static_cast<int64_t>(_store.items(KeptKind::meeting, owner).size()) : 0;
}

void MeetingEngine::resumeKeptMeetings() { detach(uploadKeptMeetings()); }

QCoro::Task<void> MeetingEngine::uploadKeptMeetings() {
    if (_uploadingKept) co_return;
    _store.sweep();
    adoptLeftRecordings();
    takeOverLegacyMeetings();
    const bool userAsked = std::exchange(_retryAsked, false);
    const KeptOwner owner = hooks.owner();
    if (onChanged) onChanged();
    std::vector<KeptItem> waiting = owner.present() ? _store.items(KeptKind::meeting, owner) : std::vector<KeptItem>{};
    // Held ones wait for the user, unless it is the one they asked to send.
    std::erase_if(waiting, [this, userAsked](const KeptItem& item) { return item.held && !(userAsked && _shownKept == item.key); });
    if (waiting.empty()) {
        resendWhenReachable(false);
        co_return;
    }
    _uploadingKept = true;
    const Alive alive = _alive;
    for (const KeptItem& item : waiting) {
        // The one the finish of this run is handing over goes there.
        if (_handingOverKey == item.key) continue;
        _uploadingKey = item.key;
        const Sent sent = co_await send(item.key, owner);
        if (alive.expired()) co_return;
        _uploadingKey.reset();
        const bool discarded = _discardWhenSent == item.key;
        if (discarded) _discardWhenSent.reset();
        const bool shown = _shownKept == item.key && (_phase == kPhaseError || _phase == kPhaseProcessing);
        if (onChanged) onChanged();
        if (!sent.result) {
            if (sent.delivery == KeptDelivery::gone || sent.delivery == KeptDelivery::busy) continue;
            if (discarded) {
                discardKept(item.key);
                continue;
            }
            const bool resendable = sent.delivery == KeptDelivery::unknown;
            // Each failure is logged once per run of failures, not at every try of the resend.
            if (!_resendTimer || userAsked)
                CaptureLog::write(CaptureLog::line(QStringLiteral("W"), logArea, QStringLiteral("kept-upload-failed"),
                                                   {{QStringLiteral("error"), sent.failure}, {QStringLiteral("kept"), item.key}}));
            if (shown && (userAsked || _phase == kPhaseProcessing)) showFailure(sent.failure, item.key, resendable);
            else if (!resendable) note(QStringLiteral("A kept meeting could not be sent: ") + sent.failure);
            if (resendable) {
                resendWhenReachable(true);
                // The rest wait behind it: the backend is out of reach.
                break;
            }
            continue;
        }
        const QString id = sent.result->getString(QStringLiteral("id"));
        CaptureLog::info(logArea, QStringLiteral("kept-uploaded"), {{QStringLiteral("id"), id}});
        if (discarded) {
            note(QStringLiteral("The meeting had already reached the server"));
            continue;
        }
        if (shown) {
            _shownKept.reset();
            _phase = kPhaseProcessing;
        }
        detach(followSummary(_generation, *sent.result, shown, QString()));
    }
    _uploadingKept = false;
    if (waitingMeetings() == 0) resendWhenReachable(false);
    if (onChanged) onChanged();
}

}  // namespace tamvo
