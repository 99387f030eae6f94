#include "screens/settings/dictionary_state.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"

#include <QPointer>

namespace tamvo {

DictionaryState::DictionaryState(std::shared_ptr<const TamvoClient> client, SettingsStatusSetter status, Confirm confirm,
                                 QObject* parent)
    : QObject(parent), _client(std::move(client)), _status(std::move(status)), _confirm(std::move(confirm)) {}

QString DictionaryState::listHeading() const {
    if (_terms.empty()) return QStringLiteral("No terms yet");
    const auto count = static_cast<qsizetype>(_terms.size());
    return QString::number(count) + QStringLiteral(" term") + (count == 1 ? QString() : QStringLiteral("s"));
}

void DictionaryState::_report(const QString& text) const {
    if (_status) _status(text);
}

void DictionaryState::_setBusy(bool busy) {
    _busy = busy;
    emit changed();
}

void DictionaryState::edit(const DictionaryTerm& term) {
    if (_busy) return;
    _editedId = term.id;
    _termText = term.term;
    _hintText = term.hint;
    emit changed();
}

void DictionaryState::cancelEdit() {
    _editedId.reset();
    _termText.clear();
    _hintText.clear();
    emit changed();
}

QCoro::Task<void> DictionaryState::_load() {
    const QPointer<DictionaryState> self(this);
    std::shared_ptr<const TamvoClient> client = _client;
    _loadStatus.begin();
    emit changed();
    std::vector<DictionaryTerm> terms;
    try {
        terms = co_await client->listDictionary();
    } catch (...) {
        // The list keeps what it held, but the pane shows the failure in its place.
        if (self && !_disposed) {
            _loadStatus.fail(std::current_exception());
            emit changed();
        }
        co_return;
    }
    if (!self || _disposed) co_return;
    _terms = std::move(terms);
    _loadStatus.succeed();
    emit changed();
}

QCoro::Task<void> DictionaryState::load() {
    if (!_client) co_return;  // outside a signed-in desk there is nothing to talk to
    const QPointer<DictionaryState> self(this);
    _setBusy(true);
    co_await _load();
    if (self && !_disposed) _setBusy(false);
}

void DictionaryState::reloadAfterFailure() {
    if (_disposed || _busy || !_loadStatus.error()) return;
    load();
}

QCoro::Task<void> DictionaryState::save() {
    if (_busy || !_client) co_return;
    if (!_loadStatus.showsData()) {
        _report(kNotLoaded);
        co_return;
    }
    const QString term = _termText.trimmed();
    if (term.isEmpty()) {
        _report(QStringLiteral("Enter a term"));
        co_return;
    }
    const QPointer<DictionaryState> self(this);
    _setBusy(true);
    std::shared_ptr<const TamvoClient> client = _client;
    const nlohmann::ordered_json body{{"term", term.toStdString()}, {"hint", _hintText.trimmed().toStdString()}};
    std::exception_ptr other;
    try {
        if (_editedId) {
            const QString id = *_editedId;
            co_await client->updateDictionaryTerm(id, body);
        } else {
            co_await client->createDictionaryTerm(body);
        }
        if (!self || _disposed) co_return;
        cancelEdit();
        co_await _load();
        if (!self || _disposed) co_return;
        _report(QStringLiteral("Saved"));
    } catch (const TamvoClientException& e) {
        if (self && !_disposed) _report(settingsErrorMessage(e));
    } catch (...) {
        other = std::current_exception();
    }
    if (self && !_disposed) _setBusy(false);
    if (other) std::rethrow_exception(other);
}

QCoro::Task<void> DictionaryState::remove(DictionaryTerm term) {
    if (_busy || !_client || !_loadStatus.showsData()) co_return;
    const QPointer<DictionaryState> self(this);
    const QString name = term.term;
    bool confirmed = false;
    if (_confirm) {
        QCoro::Task<bool> asking = _confirm(name);
        confirmed = co_await std::move(asking);
    }
    if (!self || _disposed || !confirmed || _busy) co_return;
    _setBusy(true);
    std::shared_ptr<const TamvoClient> client = _client;
    std::exception_ptr other;
    try {
        const QString id = term.id;
        co_await client->deleteDictionaryTerm(id);
        if (!self || _disposed) co_return;
        if (_editedId == id) cancelEdit();
        co_await _load();
        if (!self || _disposed) co_return;
        _report(QStringLiteral("Term removed"));
    } catch (const TamvoClientException& e) {
        if (self && !_disposed) _report(settingsErrorMessage(e));
    } catch (...) {
        other = std::current_exception();
    }
    if (self && !_disposed) _setBusy(false);
    if (other) std::rethrow_exception(other);
}

}  // namespace tamvo
