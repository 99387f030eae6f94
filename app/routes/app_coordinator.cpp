#include "routes/app_coordinator.h"

#include <QUrl>

namespace tamvo {

AppCoordinator::AppCoordinator(QObject* parent) : QObject(parent) {}

QString AppCoordinator::currentUri() const {
    if (!_settings.isEmpty()) return _settings.last();
    if (!_desk.isEmpty()) return _desk.last();
    return kHome;
}

QString AppCoordinator::currentPath() const { return QUrl(currentUri()).path(); }

void AppCoordinator::replace(const AppRoute& route) {
    QStringList& stack = _settings.isEmpty() ? _desk : _settings;
    if (stack.isEmpty()) {
        stack.append(route.uri);
    } else {
        stack.last() = route.uri;
    }
    emit changed();
}

}  // namespace tamvo
