#include "event_sink_slot.h"

namespace tamvo {

std::optional<uiengine::MethodResponse> EventSinkSlot::onListen(const uiengine::EncodableValue&,
                                                                std::shared_ptr<uiengine::EventSink> sink) {
    _sink = std::move(sink);
    return std::nullopt;
}

std::optional<uiengine::MethodResponse> EventSinkSlot::onCancel(const uiengine::EncodableValue&) {
    _sink.reset();
    return std::nullopt;
}

void EventSinkSlot::send(const uiengine::EncodableValue& event) const {
    if (_sink) _sink->success(event);
}

}  // namespace tamvo
