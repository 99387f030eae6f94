#pragma once

#include "theme/canvas.h"

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace tamvo {

// Pieces the desk's boards and pages build alike.
namespace deskboard {

// A label that never reads its text as markup: titles and messages come from the backend.
QLabel* plainLabel(const QString& text, const QString& name, const TextStyle& style = Canvas::sansFont());
// Fills `page` with the paper colour.
void paintPaper(QWidget* page);
// Paints `page` with paper and gives it a column without margins, which it returns.
QVBoxLayout* paperColumn(QWidget* page);
// A pane named `name` holding a centred loading ring.
QWidget* loadingPane(const QString& name);
// Takes `old` out of the tree at once and deletes it after the event that changed it has
// returned, since one of its buttons may be running its own click. Null does nothing.
void retire(QWidget* old);
// Retires `list` and puts a fresh one named `name` in its place, with a column without margins
// and `spacing` between its items, which it returns.
QVBoxLayout* renewList(QWidget*& list, const QString& name, int spacing);

}  // namespace deskboard
}  // namespace tamvo
