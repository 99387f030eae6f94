#include "widgets/desk/desk_board.h"

#include "widgets/desk/loading_block.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace tamvo::deskboard {

QLabel* plainLabel(const QString& text, const QString& name, const TextStyle& style) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(*label);
    return label;
}

void paintPaper(QWidget* page) {
    page->setAutoFillBackground(true);
    QPalette paper = page->palette();
    paper.setColor(QPalette::Window, QColor::fromRgba(Canvas::paper));
    page->setPalette(paper);
}

QVBoxLayout* paperColumn(QWidget* page) {
    paintPaper(page);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    return outer;
}

QWidget* loadingPane(const QString& name) {
    auto* pane = new QWidget;
    pane->setObjectName(name);
    auto* column = new QVBoxLayout(pane);
    column->addWidget(new LoadingBlock, 0, Qt::AlignCenter);
    return pane;
}

void retire(QWidget* old) {
    if (!old) return;
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
}

QVBoxLayout* renewList(QWidget*& list, const QString& name, int spacing) {
    retire(list);
    list = new QWidget;
    list->setObjectName(name);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

}  // namespace tamvo::deskboard
