#pragma once

#include "screens/settings/settings_kit.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QPointer>

#include <exception>
#include <functional>

namespace tamvo {

class SessionController;

// A failure the save left to its caller; none when it went through or the backend refused.
struct AccountSaveLeftover {
    std::exception_ptr failure;
};

// Runs `before` (when given), sends `fields` to the account and reloads the session's capture
// settings, then reports "Saved" through `status`, or the backend's refusal as its message. Any
// other failure comes back for the caller to throw once it has settled its own state.
QCoro::Task<AccountSaveLeftover> saveAccountFields(QPointer<SessionController> session, SettingsStatusSetter status,
                                                  nlohmann::ordered_json fields, std::function<void()> before = {});

}  // namespace tamvo
