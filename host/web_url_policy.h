#pragma once

#include <QString>
#include <QUrl>

namespace tamvo {

// Which web addresses the native host hands to the browser or sends credentials to, and how a
// URL is written to a log.
class WebUrlPolicy {
public:
    WebUrlPolicy() = delete;

    // "localhost" or a loopback address (127.0.0.0/8, ::1).
    static bool isLoopbackHost(const QString& host);
    // https to any host, or http to a loopback host (the local backend stand-in).
    static bool isSecureWebUrl(const QUrl& url);
    // Scheme, host, port and path; query keys without their values; no user info or fragment.
    static QString loggable(const QUrl& url);
};

}  // namespace tamvo
