#pragma once

#include <QString>

namespace tamvo::backend {

struct Context;

// Gives a new account the voice presets every account starts with (Raw, Clean paste, To English,
// Compose, Terminal, in that order), so that it can dictate from its first sign-in. An account
// that already has presets is left alone.
void seedDefaultPresets(const Context& context, const QString& userId);

}  // namespace tamvo::backend
