#include "os/linux/window_buffer.h"

#include "os/linux/launch_threads.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tamvo::os {

bool prepareWindowBuffer(QWidget* window) {
    if (!window || !window->isWindow() || !window->isVisible()) return false;
    QBackingStore* store = window->backingStore();
    if (!store) return false;
    // The size the first painting asks for: the same resize then finds the buffer made.
    store->resize(window->size());
    const auto* image = dynamic_cast<const QImage*>(store->paintDevice());
    if (!image || image->isNull()) return false;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(image->constBits()) & ~static_cast<std::uintptr_t>(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(image->constBits()) + static_cast<std::uintptr_t>(image->sizeInBytes());
    // Populating leaves the contents alone; a buffer gone meanwhile only makes the call fail.
    startThreadBeside([begin, end] {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }).detach();
    return true;
}

}  // namespace tamvo::os
