#include "native_end.h"

#include "native/native_channels.h"
#include "support/test_env.h"

namespace tamvo::test {

NativeEnd::NativeEnd() : _pair(uiengine::BinaryMessenger::createPair()) { NativeChannels::bind(_pair.second.get()); }

NativeEnd::~NativeEnd() {
    for (const auto& channel : _channels) channel->clearMethodCallHandler();
    NativeChannels::bind(nullptr);
}

void NativeEnd::handle(const QString& channel, Answer answer) {
    auto end = std::make_unique<uiengine::MethodChannel>(_pair.first.get(), channel);
    end->setMethodCallHandler([this, channel, answer](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        _calls << channel + u' ' + call.method;
        _arguments.push_back(call.arguments);
        if (answer) answer(call, std::move(result));
        else result.success();
    });
    _channels.push_back(std::move(end));
}

bool NativeEnd::waitForCalls(qsizetype count) {
    return processEventsUntil([&] { return _calls.size() >= count; });
}

}  // namespace tamvo::test
