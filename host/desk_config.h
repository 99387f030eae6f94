#pragma once

#include <QString>

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

// Where the backend's API lives. Read afresh on every use, so a changed setting counts at once.
class DeskConfig {
public:
    DeskConfig() = delete;

    static inline const QString kOverrideKey = QStringLiteral("tamvo.apiBaseURL");
    // The local backend stand-in.
    static inline const QString kBuiltInApiBase = QStringLiteral("http://127.0.0.1:8787/api/v1");

    // The override under "tamvo.apiBaseURL" with its slashes stripped from both ends, or the
    // built-in base when it is missing or blank. The session token and the sign-in verifier go to
    // this base, so an override that is neither https nor http to a loopback host is ignored.
    static QString apiBase(const os::UserDefaults& defaults);
};

}  // namespace tamvo
