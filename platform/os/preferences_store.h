#pragma once

#include "os/user_defaults.h"

namespace tamvo::os {

// The UI layer's preferences: the same typed store as the user defaults, in a file of its own
// ("preferences.json"), opened with JsonUserDefaults::openPreferences().
using PreferencesStore = UserDefaults;

}  // namespace tamvo::os
