#pragma once

#include <QString>

namespace tamvo {

// One place of the desk, by its URI (path and query).
struct AppRoute {
    QString uri;
};

// The sign-in page, carrying where to return afterwards.
struct SignInRoute : AppRoute {
    static inline const QString kPath = QStringLiteral("/sign-in");

    explicit SignInRoute(const QString& redirect);
    QString redirect;
};

}  // namespace tamvo
