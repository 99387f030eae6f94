#pragma once

class QWidget;

namespace tamvo::os {

// Has the drawing buffer of a shown top-level widget made now, at the window's size, and its
// pages mapped in on a thread beside the caller, so that the window's first painting draws into
// memory that is ready instead of faulting in every page of a buffer the size of the window (a
// few megabytes) as it goes. What the buffer holds is left as it is. Answers whether the pages
// were set off; false for a widget that is not a shown window or whose buffer is not plain memory
// of this process.
bool prepareWindowBuffer(QWidget* window);

}  // namespace tamvo::os
