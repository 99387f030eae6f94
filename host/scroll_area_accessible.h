#pragma once

#include <QAccessibleWidget>

class QAbstractScrollArea;

namespace tamvo {

// The accessible face of a scroll area. The toolkit's own reads a child by index without checking
// the index, and a screen reader that asks for a child counted a moment before, while the scroll
// bars come or go, then crashes the app. This one answers the same children (the scroll area's
// child widgets: the viewport and the scroll bars' containers) and nothing for an index that is
// out of range.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QWidget* scrollArea);

    // Makes it the accessible face of every QScrollArea and plain QAbstractScrollArea (views with
    // faces of their own, such as text and item views, keep theirs). Once per process, after the
    // application object exists.
    static void install();
};

}  // namespace tamvo
