#pragma once

#include <QString>

#include <exception>

class QLayout;

namespace tamvo::note_screens {

// The title as shown: "Untitled" when empty.
QString orUntitled(const QString& title);
// Removes every item of `layout`; the widgets go on a later turn of the event loop.
void clearLayout(QLayout* layout);
// A failure's text for the user: the backend's message when it sent one.
QString failureText(const std::exception& e);

}  // namespace tamvo::note_screens
