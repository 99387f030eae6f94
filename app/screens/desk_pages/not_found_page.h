#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace tamvo {

class AppCoordinator;

// The page of a URI that matches no route: "Page not found", the unmatched path and a way home.
class NotFoundPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Page not found");
    static inline const QString kGoHome = QStringLiteral("Go to Home");
    static constexpr int kMaxWidth = 420;
    static constexpr int kInset = 28;

    NotFoundPage(const QUrl& uri, AppCoordinator& coordinator, QWidget* parent = nullptr);

    // "No Desk route matches <path>."
    static QString messageFor(const QUrl& uri);

private:
    QPointer<AppCoordinator> _coordinator;
};

}  // namespace tamvo
