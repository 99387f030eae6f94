#include "capture_bubble.h"

namespace tamvo {

CaptureBubbleHosts::~CaptureBubbleHosts() = default;

CaptureBubbleController::CaptureBubbleController(CaptureBubbleHosts& hosts)
    : _hosts(hosts), _model(std::make_shared<CaptureBubbleModel>()) {}

void CaptureBubbleController::show(VoiceRecorder& recorder, CaptureBubbleContent content) {
    if (!content.onTap) content.onTap = [] {};
    static_cast<CaptureBubbleContent&>(*_model) = std::move(content);
    if (_model->isAssistant)
        _hosts.showAssistant(_model, recorder);
    else
        _hosts.showDictate(_model, recorder);
}

void CaptureBubbleController::hide() {
    if (_model->isAssistant)
        _hosts.hideAssistant();
    else
        _hosts.hideDictate();
    _model->setDraft({});
    _model->replies.clear();
    _model->onSendText = nullptr;
    _model->onCancelTyping = nullptr;
    _model->onSwitchToVoice = nullptr;
    _model->onSwitchToTyping = nullptr;
    _model->onWorkspaceAction = nullptr;
    _model->onUndo = nullptr;
    _model->heldText.clear();
    _model->onCopy = nullptr;
    _model->onPasteHere = nullptr;
}

}  // namespace tamvo
