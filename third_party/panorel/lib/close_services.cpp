#include "close_services.h"

namespace panorel {

CascadeCloseService::CascadeCloseService(std::map<int64_t, Completer> waiters) : _waiters(std::move(waiters)) {}

Completer CascadeCloseService::attachWindow(int64_t viewId) {
    auto it = _waiters.find(viewId);
    if (it == _waiters.end()) it = _waiters.emplace(viewId, Completer()).first;
    return it->second;
}

QCoro::Task<bool> CascadeCloseService::waitWindow(int64_t viewId) {
    const Completer waiter = attachWindow(viewId);
    const uiengine::EncodableValue flag = co_await waiter.future();
    // The waiter may have been replaced meanwhile; only this one is dropped.
    const auto it = _waiters.find(viewId);
    if (it != _waiters.end() && it->second.isCompleted()) _waiters.erase(it);
    co_return flag.isBool() ? flag.toBool() : true;
}

void CascadeCloseService::detachWindow(int64_t viewId) { _waiters.erase(viewId); }

void CascadeCloseService::completeWindow(int64_t viewId) {
    const auto it = _waiters.find(viewId);
    if (it != _waiters.end()) it->second.complete(true);
}

ModalStateService::ModalStateService() = default;

ModalStateService::~ModalStateService() {
    for (auto& [id, list] : _lists) delete list;
}

DialogListNotifier* ModalStateService::getNotifier(int64_t parentId) {
    auto it = _lists.find(parentId);
    if (it == _lists.end()) it = _lists.emplace(parentId, new DialogListNotifier()).first;
    return it->second;
}

void ModalStateService::registerDialog(int64_t parentId, int64_t dialogId) {
    DialogListNotifier* list = getNotifier(parentId);
    DialogModalEntries entries = list->value();
    entries.push_back(DialogModalEntry{dialogId, false});
    list->setValue(std::move(entries));
}

void ModalStateService::unregisterDialog(int64_t parentId, int64_t dialogId) {
    const auto it = _lists.find(parentId);
    if (it == _lists.end()) return;
    DialogModalEntries entries;
    for (const DialogModalEntry& entry : it->second->value()) {
        if (entry.id != dialogId) entries.push_back(entry);
    }
    it->second->setValue(std::move(entries));
}

void ModalStateService::disposeView(int64_t viewId) {
    const auto it = _lists.find(viewId);
    if (it == _lists.end()) return;
    DialogListNotifier* list = it->second;
    _lists.erase(it);
    // Listeners are cut now; the object goes once the current event is done with it.
    list->disconnect();
    list->deleteLater();
}

void ViewMessageStream::close() {
    if (_closed) return;
    _closed = true;
    auto callbacks = std::move(_onClose);
    _onClose.clear();
    for (auto& callback : callbacks) callback();
}

std::shared_ptr<ViewMessageStream> WindowCommunicatorImpl::streamOf(int64_t publicId) {
    auto& stream = _streams[publicId];
    if (!stream) stream = std::make_shared<ViewMessageStream>();
    return stream;
}

std::shared_ptr<ViewMessageStream> WindowCommunicatorImpl::linkedStream(int64_t publicId, int64_t otherPublicId) {
    auto& stream = _linked[publicId][otherPublicId];
    if (!stream) stream = std::make_shared<ViewMessageStream>();
    return stream;
}

QCoro::Task<void> WindowCommunicatorImpl::disposeViewByShiftedId(int64_t publicId) {
    if (const auto it = _streams.find(publicId); it != _streams.end()) {
        const std::shared_ptr<ViewMessageStream> stream = it->second;
        _streams.erase(it);
        stream->close();
    }
    if (const auto it = _linked.find(publicId); it != _linked.end()) {
        const auto linked = std::move(it->second);
        _linked.erase(it);
        for (const auto& [other, stream] : linked) stream->close();
    }
    co_return;
}

}  // namespace panorel
