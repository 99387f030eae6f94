#pragma once

#include <QMargins>
#include <QScrollArea>

#include <optional>

namespace tamvo {

// The frame of every board page: paper background, vertical scrolling, the child at full width or
// at most `maxWidth`, aligned top-left, inside the page insets (8 left, 8 top, 16 right, 24 bottom).
class DeskPageFrame : public QScrollArea {
    Q_OBJECT
public:
    static QMargins defaultInsets() { return QMargins(8, 8, 16, 24); }

    explicit DeskPageFrame(QWidget* child, std::optional<int> maxWidth = std::nullopt, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    std::optional<int> maxWidth() const { return _maxWidth; }
    void setMaxWidth(std::optional<int> maxWidth);
    QMargins insets() const { return _insets; }
    void setInsets(const QMargins& insets);
    bool scrolling() const { return _scrolling; }
    void setScrolling(bool on);

private:
    void relayout();

    QWidget* _page;
    QWidget* _child;
    std::optional<int> _maxWidth;
    QMargins _insets = defaultInsets();
    bool _scrolling = true;
};

}  // namespace tamvo
