#pragma once

#include "routes/app_route.h"

#include <QPointer>
#include <QWidget>

namespace tamvo {

// The settings stack's layout: the page of every settings pane route, shown as the desk shell's
// page. It holds the pane's page (inside the settings frame once one is registered).
class SettingsLayout : public QWidget {
    Q_OBJECT
public:
    explicit SettingsLayout(SettingsPaneTarget pane, QWidget* parent = nullptr);

    SettingsPaneTarget pane() const { return _pane; }
    QWidget* page() const { return _page; }
    // Takes ownership of `page`, replacing the previous one.
    void setPage(QWidget* page);

private:
    SettingsPaneTarget _pane;
    QPointer<QWidget> _page;
};

}  // namespace tamvo
