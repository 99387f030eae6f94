#include "widgets/desk/app_panel.h"

#include "theme/canvas.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {
constexpr int kBodyGap = 16;
}

AppPanel::AppPanel(QWidget* title, QWidget* trailing, QWidget* body, QWidget* parent)
    : AppCard(nullptr, QMargins(kInset, kInset, kInset, kInset), parent),
      _title(title),
      _trailing(trailing),
      _body(body) {
    setObjectName(QStringLiteral("appPanel"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kBodyGap);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    if (_title) header->addWidget(_title, 1);
    else header->addStretch(1);
    if (_trailing) header->addWidget(_trailing, 0, Qt::AlignVCenter);
    column->addLayout(header);
    if (_body) column->addWidget(_body);
    setChild(content);
}

QLabel* AppPanel::titleLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("appPanelTitle"));
    Canvas::sansFont({.fontSize = 20, .fontWeight = 600}).applyTo(*label);
    return label;
}

}  // namespace tamvo
