#include "os/linux/sound_server_inputs.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <dlfcn.h>

namespace tamvo::os {

namespace {

// libpulse's calls, looked up once. The library is loaded on first use only: the app starts
// without it, and it cannot be unloaded (it marks itself to stay) once it is.
struct Pulse {
    decltype(&pa_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_mainloop_get_api) mainloopApi = nullptr;
    decltype(&pa_mainloop_prepare) prepare = nullptr;
    decltype(&pa_mainloop_poll) poll = nullptr;
    decltype(&pa_mainloop_dispatch) dispatch = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_connect) connect = nullptr;
    decltype(&pa_context_get_state) state = nullptr;
    decltype(&pa_context_disconnect) disconnect = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_context_get_source_info_list) sources = nullptr;
    decltype(&pa_operation_get_state) operationState = nullptr;
    decltype(&pa_operation_cancel) cancel = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;

    bool complete() const {
        return mainloopNew && mainloopFree && mainloopApi && prepare && poll && dispatch && contextNew && connect &&
               state && disconnect && contextUnref && sources && operationState && cancel && operationUnref;
    }
};

template <typename Function>
void resolve(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
}

const Pulse* pulse() {
    static const Pulse* const loaded = []() -> const Pulse* {
        void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Pulse calls;
        resolve(library, calls.mainloopNew, "pa_mainloop_new");
        resolve(library, calls.mainloopFree, "pa_mainloop_free");
        resolve(library, calls.mainloopApi, "pa_mainloop_get_api");
        resolve(library, calls.prepare, "pa_mainloop_prepare");
        resolve(library, calls.poll, "pa_mainloop_poll");
        resolve(library, calls.dispatch, "pa_mainloop_dispatch");
        resolve(library, calls.contextNew, "pa_context_new");
        resolve(library, calls.connect, "pa_context_connect");
        resolve(library, calls.state, "pa_context_get_state");
        resolve(library, calls.disconnect, "pa_context_disconnect");
        resolve(library, calls.contextUnref, "pa_context_unref");
        resolve(library, calls.sources, "pa_context_get_source_info_list");
        resolve(library, calls.operationState, "pa_operation_get_state");
        resolve(library, calls.cancel, "pa_operation_cancel");
        resolve(library, calls.operationUnref, "pa_operation_unref");
        return calls.complete() ? &calls : nullptr;
    }();
    return loaded;
}

struct Count {
    int inputs = 0;
    bool failed = false;
};

void countSource(pa_context*, const pa_source_info* info, int last, void* data) {
    auto* count = static_cast<Count*>(data);
    if (last < 0) count->failed = true;
    if (last != 0 || !info) return;
    // A monitor plays back what an output plays; it records no one.
    if (info->monitor_of_sink == PA_INVALID_INDEX) ++count->inputs;
}

}  // namespace

int soundServerInputCount(std::chrono::milliseconds timeout) {
    const Pulse* const pa = pulse();
    if (!pa) return 0;
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
    pa_mainloop* const loop = pa->mainloopNew();
    if (!loop) return 0;
    // One turn of the loop, waiting at most until the deadline; false once it has passed or the
    // loop failed.
    const auto turn = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return false;
        return pa->prepare(loop, static_cast<int>(left.count())) >= 0 && pa->poll(loop) >= 0 &&
               pa->dispatch(loop) >= 0;
    };
    Count count;
    pa_context* const context = pa->contextNew(pa->mainloopApi(loop), "Tamvo Assistant");
    if (context && pa->connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_context_state_t state = pa->state(context);
        while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && turn()) state = pa->state(context);
        if (state == PA_CONTEXT_READY) {
            if (pa_operation* const listing = pa->sources(context, &countSource, &count)) {
                bool done = false;
                while (!(done = pa->operationState(listing) != PA_OPERATION_RUNNING) && turn()) {
                }
                if (!done) {
                    pa->cancel(listing);
                    count.failed = true;
                }
                pa->operationUnref(listing);
            } else {
                count.failed = true;
            }
        } else {
            count.failed = true;
        }
        pa->disconnect(context);
    } else {
        count.failed = true;
    }
    if (context) pa->contextUnref(context);
    pa->mainloopFree(loop);
    return count.failed ? 0 : count.inputs;
}

}  // namespace tamvo::os
