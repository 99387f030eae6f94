#pragma once

#include "engine/method_channel.h"

#include <memory>

namespace tamvo {

// The producing end of an event channel that keeps its one listener's sink: set when the UI
// layer listens, cleared when it cancels. Events sent while nobody listens are dropped. Nothing
// is sent on listening.
class EventSinkSlot final : public uiengine::StreamHandler {
public:
    std::optional<uiengine::MethodResponse> onListen(const uiengine::EncodableValue& arguments,
                                                     std::shared_ptr<uiengine::EventSink> sink) override;
    std::optional<uiengine::MethodResponse> onCancel(const uiengine::EncodableValue& arguments) override;

    bool isListening() const { return _sink != nullptr; }
    void send(const uiengine::EncodableValue& event) const;

private:
    std::shared_ptr<uiengine::EventSink> _sink;
};

}  // namespace tamvo
