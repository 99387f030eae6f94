#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace tamvo::update {

// Runs `work` on a pool thread and completes on the caller's event loop; an exception thrown by
// `work` is rethrown to the awaiting coroutine. For file work that takes long enough to stall the
// event loop (hashing, inventories, unpacking). `work` must touch nothing that the event loop's
// thread changes meanwhile.
QCoro::Task<void> runOffThread(std::function<void()> work);

}  // namespace tamvo::update
