#include "screens/settings/memory_state.h"

#include "api/models/account_models.h"
#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "screens/settings/memory_export_io.h"

#include <QPointer>
#include <QRegularExpression>

namespace tamvo {

namespace {

const QString kCouldNotSave = QStringLiteral("Could not save. Try again.");

}  // namespace

MemoryState::MemoryState(std::shared_ptr<const TamvoClient> client, SettingsStatusSetter status, ExportWriter writer,
                         QObject* parent)
    : QObject(parent), _client(std::move(client)), _status(std::move(status)), _writer(std::move(writer)) {
    if (!_writer) _writer = [](const nlohmann::ordered_json& data) { exportMemoryJson(data); };
}

QString MemoryState::countsText() const {
    const int64_t facts = _summary ? _summary->atomCount : static_cast<int64_t>(_facts.size());
    const int64_t scenarios = _summary ? _summary->scenarioCount : static_cast<int64_t>(_scenarios.size());
    return QString::number(facts) + QStringLiteral(" facts · ") + QString::number(scenarios) + QStringLiteral(" scenarios");
}

void MemoryState::_report(const QString& text) const {
    if (_status) _status(text);
}

void MemoryState::_setBusy(bool busy) {
    _busy = busy;
    emit changed();
}

QCoro::Task<void> MemoryState::_run(std::function<QCoro::Task<void>()> work) {
    if (!_client) co_return;  // outside a signed-in desk there is nothing to talk to
    const QPointer<MemoryState> self(this);
    const SettingsStatusSetter status = _status;
    _setBusy(true);
    std::exception_ptr other;
    try {
        QCoro::Task<void> running = work();
        co_await std::move(running);
    } catch (const TamvoClientException& e) {
        if (status) status(settingsErrorMessage(e));
    } catch (...) {
        other = std::current_exception();
    }
    if (self && live()) _setBusy(false);
    if (other) std::rethrow_exception(other);
}

QCoro::Task<void> MemoryState::_load() {
    const QPointer<MemoryState> self(this);
    std::shared_ptr<const TamvoClient> client = _client;
    _loadStatus.begin();
    emit changed();
    MemorySummary summary;
    std::vector<MemoryAtom> facts;
    std::vector<MemoryScenario> scenarios;
    try {
        summary = co_await client->memorySummary();
        facts = co_await client->listMemoryAtoms();
        scenarios = co_await client->listMemoryScenarios();
    } catch (...) {
        // The fields keep what they held, but the pane shows the failure in their place.
        if (self && live()) {
            _loadStatus.fail(std::current_exception());
            emit changed();
        }
        co_return;
    }
    if (!self || !live()) co_return;
    QString sketch;
    QStringList conditions;
    if (summary.profile) {
        try {
            sketch = summary.profile->sketch().value_or(QString());
        } catch (const ApiTypeError&) {
            // A sketch that is not a text counts as none.
        }
        conditions = summary.profile->conditions();
    }
    _summary = std::move(summary);
    _facts = std::move(facts);
    _scenarios = std::move(scenarios);
    _profileText = sketch;
    _conditionsText = conditions.join(QLatin1Char('\n'));
    _loadStatus.succeed();
    emit changed();
}

QCoro::Task<void> MemoryState::load() {
    return _run([this] { return _load(); });
}

void MemoryState::reloadAfterFailure() {
    if (_disposed || _busy || !_loadStatus.error()) return;
    load();
}

QCoro::Task<void> MemoryState::saveProfile() {
    if (_busy) return []() -> QCoro::Task<void> { co_return; }();
    if (!_loadStatus.showsData()) {
        _report(kNotLoaded);
        return []() -> QCoro::Task<void> { co_return; }();
    }
    const QString sketch = _profileText.trimmed();
    nlohmann::ordered_json conditions = nlohmann::ordered_json::array();
    for (const QString& line : _conditionsText.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) conditions.push_back(trimmed.toStdString());
    }
    nlohmann::ordered_json content{{"sketch", sketch.toStdString()}, {"conditions", conditions}};
    return _run([this, content]() -> QCoro::Task<void> {
        return [](QPointer<MemoryState> self, std::shared_ptr<const TamvoClient> client,
                  nlohmann::ordered_json content, SettingsStatusSetter status) -> QCoro::Task<void> {
            co_await client->putMemoryProfile(content);
            if (!self || !self->live()) co_return;
            co_await self->_load();
            if (status) status(QStringLiteral("Saved"));
        }(this, _client, content, _status);
    });
}

QCoro::Task<void> MemoryState::forgetAtom(QString id) {
    if (_busy) return []() -> QCoro::Task<void> { co_return; }();
    return _run([this, id]() -> QCoro::Task<void> {
        return [](QPointer<MemoryState> self, std::shared_ptr<const TamvoClient> client, QString id,
                  SettingsStatusSetter status) -> QCoro::Task<void> {
            co_await client->forgetMemoryAtom(id);
            if (self && self->live()) {
                std::erase_if(self->_facts, [&id](const MemoryAtom& a) { return a.id == id; });
                emit self->changed();
            }
            if (status) status(QStringLiteral("Saved"));
        }(this, _client, id, _status);
    });
}

QCoro::Task<void> MemoryState::forgetScenario(QString id) {
    if (_busy) return []() -> QCoro::Task<void> { co_return; }();
    return _run([this, id]() -> QCoro::Task<void> {
        return [](QPointer<MemoryState> self, std::shared_ptr<const TamvoClient> client, QString id,
                  SettingsStatusSetter status) -> QCoro::Task<void> {
            co_await client->forgetMemoryScenario(id);
            if (self && self->live()) {
                std::erase_if(self->_scenarios, [&id](const MemoryScenario& s) { return s.id == id; });
                emit self->changed();
            }
            if (status) status(QStringLiteral("Saved"));
        }(this, _client, id, _status);
    });
}

QCoro::Task<void> MemoryState::keepSpelling(MemoryAtom atom) {
    if (_busy) return []() -> QCoro::Task<void> { co_return; }();
    const QString spelling = spellingFromMemory(atom.valueText);
    if (spelling.isEmpty()) {
        _report(kCouldNotSave);
        return []() -> QCoro::Task<void> { co_return; }();
    }
    nlohmann::ordered_json body{{"term", spelling.toStdString()}, {"hint", atom.valueText.toStdString()}};
    return _run([this, body, spelling]() -> QCoro::Task<void> {
        return [](std::shared_ptr<const TamvoClient> client, nlohmann::ordered_json body, QString spelling,
                  SettingsStatusSetter status) -> QCoro::Task<void> {
            co_await client->createDictionaryTerm(body);
            if (status)
                status(QStringLiteral("Dictionary now has ") + spelling +
                              QStringLiteral(". Dictate will use that spelling."));
        }(_client, body, spelling, _status);
    });
}

QCoro::Task<void> MemoryState::wipe() {
    if (_busy) return []() -> QCoro::Task<void> { co_return; }();
    if (!_loadStatus.showsData()) {
        _report(kNotLoaded);
        return []() -> QCoro::Task<void> { co_return; }();
    }
    if (!_wipeArmed) {
        _wipeArmed = true;
        emit changed();
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return _run([this]() -> QCoro::Task<void> {
        return [](QPointer<MemoryState> self, std::shared_ptr<const TamvoClient> client, SettingsStatusSetter status) -> QCoro::Task<void> {
            co_await client->wipeMemory();
            if (!self || !self->live()) co_return;
            self->_wipeArmed = false;
            co_await self->_load();
            if (status) status(QStringLiteral("Memory cleared. Conversation history is still there."));
        }(this, _client, _status);
    });
}

QCoro::Task<void> MemoryState::exportMemory() {
    if (_busy) return []() -> QCoro::Task<void> { co_return; }();
    return _run([this]() -> QCoro::Task<void> {
        return [](std::shared_ptr<const TamvoClient> client, ExportWriter writer,
                  SettingsStatusSetter status) -> QCoro::Task<void> {
            nlohmann::ordered_json data;
            try {
                data = co_await client->exportMemory();
            } catch (const TamvoClientException&) {
                throw;
            } catch (...) {
                if (status) status(kCouldNotSave);
                co_return;
            }
            try {
                if (!data.is_object()) throw std::runtime_error("the export is not an object");
                writer(data);
            } catch (...) {
                if (status) status(kCouldNotSave);
                co_return;
            }
            if (status) status(QStringLiteral("Download started"));
        }(_client, _writer, _status);
    });
}

QString MemoryState::memoryTopic(const MemoryAtom& atom) {
    static const QString prefix = QStringLiteral("onboarding.");
    if (atom.key.startsWith(prefix)) {
        const QString rest = atom.key.mid(prefix.size());
        if (rest == QLatin1String("company") || rest == QLatin1String("companyDetails") || rest == QLatin1String("role"))
            return QStringLiteral("Work");
        if (rest == QLatin1String("location")) return QStringLiteral("Location");
        if (rest == QLatin1String("schedule") || rest == QLatin1String("startTime") || rest == QLatin1String("endTime") ||
            rest == QLatin1String("rhythm"))
            return QStringLiteral("Daily schedule");
        if (rest == QLatin1String("habits")) return QStringLiteral("Routines");
        if (rest == QLatin1String("priorities")) return QStringLiteral("Priorities");
        if (rest == QLatin1String("communication")) return QStringLiteral("Preferences");
        return QStringLiteral("About you");
    }
    if (atom.origin == QLatin1String("research")) return QStringLiteral("Background");
    return atom.kind;
}

QString MemoryState::spellingFromMemory(const QString& text) {
    static const QRegularExpression cut(QStringLiteral(R"(\s*[—–|:]\s*|\s+-\s+|\s+spelled\b|\s*\()"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = cut.match(trimmed);
    const QString part = (match.hasMatch() ? trimmed.left(match.capturedStart()) : trimmed).trimmed();
    if (part.isEmpty() || part.split(blanks, Qt::SkipEmptyParts).size() > 6) return QString();
    return part;
}

QString MemoryState::originLabel(const QString& origin) {
    if (origin == QLatin1String("user")) return QStringLiteral("Shared by you");
    if (origin == QLatin1String("research")) return QStringLiteral("Public web research");
    return QStringLiteral("Inferred by Tamvo");
}

}  // namespace tamvo
