#pragma once

#include <QSize>
#include <QWidget>

#include <optional>

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

// The desk: the main window that holds the engine's first view. It remembers its size between
// launches and is never really closed: closing hides it through DeskChrome. Layouts still waiting
// to be redone are settled before the window paints, so a paint never shows a layout that is
// about to change (the first frame would otherwise be drawn twice).
class MainHostWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1300;
    static constexpr int defaultHeight = 840;
    static constexpr int minWidth = 960;
    static constexpr int minHeight = 640;

    // Created hidden, sized and centred on the primary screen's available area.
    explicit MainHostWindow(os::UserDefaults& defaults, QWidget* parent = nullptr);

    // Puts the engine's view in the window, filling it.
    void attachContent(QWidget* view);
    // A strip of the window's own below the engine's view; shown and placed at once on a shown window.
    void attachFooter(QWidget* footer);
    // Stores the current size when it meets the minimum, the window is neither full screen nor
    // minimised, and it differs from the size on record (the one the window opened with, or the
    // last one stored): showing the window stores nothing.
    void persistWindowSize();

    // The opening size: the stored one only when both values meet the minimum, else the default;
    // then clamped to the available area less 40, never below the minimum.
    static QSize initialSize(double storedWidth, double storedHeight, std::optional<QSize> available);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    os::UserDefaults& _defaults;
    bool _tracking = false;
    QSize _sizeOnRecord;
    bool _watchingExposure = false;
};

}  // namespace tamvo
