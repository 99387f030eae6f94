#pragma once

#include "api/models/account_models.h"
#include "api/models/activity_models.h"
#include "api/tamvo_client.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

// The dictation history page's state: the last takes as the backend keeps them and the copy,
// paste-again and run-again actions on one take. Listens to nothing itself; the page tells it
// when the session's presets change.
class HistoryPageState : public QObject {
    Q_OBJECT

public:
    static constexpr int kLimit = 20;

    // What the page reaches outside the backend: the native paste into the frontmost
    // application and the system clipboard.
    struct Outside {
        std::function<QCoro::Task<void>(QString)> pasteText;
        std::function<void(QString)> setClipboard;
    };
    // The native capture channel and the application clipboard.
    static Outside systemOutside();

    HistoryPageState(std::shared_ptr<const TamvoClient> client, std::function<std::vector<VoicePreset>()> presets,
                     Outside outside = systemOutside(), QObject* parent = nullptr);
    ~HistoryPageState() override;

    QCoro::Task<void> load();
    void togglePicker(const QString& sessionId);
    void copy(const DictateSession& take);
    QCoro::Task<void> pasteAgain(DictateSession take);
    QCoro::Task<void> runAgain(DictateSession take, VoicePreset preset);
    // The page is closed: answers that arrive later change nothing.
    void dispose();

    const std::vector<DictateSession>& sessions() const { return _sessions; }
    std::vector<VoicePreset> presets() const;
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& info() const { return _info; }
    const std::optional<QString>& busyId() const { return _busyId; }
    const std::optional<QString>& openId() const { return _openId; }

    // The text run again: the transcript when it holds more than white space, else the text.
    static QString sourceText(const DictateSession& take);

signals:
    void changed();

private:
    bool gone() const { return _disposed; }

    std::shared_ptr<const TamvoClient> _client;
    std::function<std::vector<VoicePreset>()> _presets;
    Outside _outside;
    std::vector<DictateSession> _sessions;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<QString> _info;
    std::optional<QString> _busyId;
    std::optional<QString> _openId;
    bool _disposed = false;
};

}  // namespace tamvo
