#pragma once

#include "routes/app_route.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace tamvo {

// The desk's router: the current route of the desk and of the settings stack.
class AppCoordinator : public QObject {
    Q_OBJECT
public:
    static inline const QString kHome = QStringLiteral("/");

    explicit AppCoordinator(QObject* parent = nullptr);

    QString currentUri() const;
    // The path of the current URI, without its query.
    QString currentPath() const;
    const QStringList& deskStack() const { return _desk; }
    const QStringList& settingsStack() const { return _settings; }

    // Replaces the current route (the home route when the stacks are empty).
    void replace(const AppRoute& route);

signals:
    void changed();

private:
    QStringList _desk;
    QStringList _settings;
};

// The route guard's test: protected routes open only when it says signed in. Set by the root.
class AuthGate {
public:
    AuthGate() = delete;
    static inline std::function<bool()> isSignedIn;
};

}  // namespace tamvo
