#pragma once

#include "completer.h"
#include "value_notifiers.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace panorel {

// Close waiters by real view id: someone may wait until a view's close was confirmed.
class CascadeCloseService {
public:
    CascadeCloseService() = default;
    explicit CascadeCloseService(std::map<int64_t, Completer> waiters);

    // The view's waiter, made when absent.
    Completer attachWindow(int64_t viewId);
    // Waits for the view's flag (none counts as true), then drops the waiter.
    QCoro::Task<bool> waitWindow(int64_t viewId);
    void detachWindow(int64_t viewId);
    // Resumes a waiter of the view with true.
    void completeWindow(int64_t viewId);
    bool hasWaiter(int64_t viewId) const { return _waiters.count(viewId) > 0; }

private:
    std::map<int64_t, Completer> _waiters;
};

// Each parent view's list of child dialogs, by the parent's real id.
class ModalStateService {
public:
    ModalStateService();
    ~ModalStateService();

    // The parent's list, made empty when absent.
    DialogListNotifier* getNotifier(int64_t parentId);
    void registerDialog(int64_t parentId, int64_t dialogId);
    void unregisterDialog(int64_t parentId, int64_t dialogId);
    // Drops the view's own list.
    void disposeView(int64_t viewId);
    bool hasList(int64_t viewId) const { return _lists.count(viewId) > 0; }

private:
    std::map<int64_t, DialogListNotifier*> _lists;
};

// A message stream of one view; nothing in this system sends on one, but a view's streams are
// closed with it.
class ViewMessageStream {
public:
    void add(std::function<void()> onClose) { _onClose.push_back(std::move(onClose)); }
    void close();
    bool isClosed() const { return _closed; }

private:
    bool _closed = false;
    std::vector<std::function<void()>> _onClose;
};

// Per-view message streams keyed by public id.
class WindowCommunicatorImpl {
public:
    std::shared_ptr<ViewMessageStream> streamOf(int64_t publicId);
    std::shared_ptr<ViewMessageStream> linkedStream(int64_t publicId, int64_t otherPublicId);
    // Closes the view's stream and each of its linked streams and forgets them.
    QCoro::Task<void> disposeViewByShiftedId(int64_t publicId);

private:
    std::map<int64_t, std::shared_ptr<ViewMessageStream>> _streams;
    std::map<int64_t, std::map<int64_t, std::shared_ptr<ViewMessageStream>>> _linked;
};

}  // namespace panorel
