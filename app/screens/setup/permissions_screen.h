#pragma once

#include "screens/setup/permissions_state.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QAbstractButton;
class QVBoxLayout;

namespace tamvo {

class AppDragTile;
class PermissionRow;

// The first setup step: the permissions the native host checks, one row each with "Allow" for a
// missing one, a drag tile for an app missing from a system list, and a relaunch when new grants
// need a fresh process. It starts reading when first shown and calls `onGranted` once every
// reported permission is granted.
class PermissionsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 600;

    explicit PermissionsScreen(std::function<void()> onGranted, QWidget* parent = nullptr);
    ~PermissionsScreen() override;

    PermissionsState& state() const { return *_state; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _render();
    void _renderRows(const std::vector<PermissionStatus>& statuses);

    PermissionsState* _state;
    QProgressBar* _progress;
    QLabel* _session;
    QVBoxLayout* _rowsLayout;
    std::vector<PermissionRow*> _rows;
    std::vector<PermissionStatus> _shownStatuses;
    AppDragTile* _dragTile;
    QLabel* _note;
    QAbstractButton* _reopen;
    QAbstractButton* _continue;
    QLabel* _error;
    QAbstractButton* _tryAgain;
};

}  // namespace tamvo
