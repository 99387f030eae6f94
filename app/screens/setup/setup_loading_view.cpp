#include "screens/setup/setup_loading_view.h"

#include "screens/setup/outlined_button.h"
#include "screens/setup/permission_row.h"
#include "theme/canvas.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tamvo {

SetupLoadingView::SetupLoadingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("setup-loading"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(48, 24, 48, 24);
    layout->addStretch(1);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("setup-loading-text"));
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    // A failure's text comes from elsewhere: never read as markup.
    _text->setTextFormat(Qt::PlainText);
    Canvas::sansFont({.fontSize = 15}).applyTo(*_text);
    // The text takes the whole width and centres its lines in it: a wrapped label given only its
    // own preferred width by the layout is cut off after a line or two. A text that changes while
    // shown (a failure, the server out of reach) wraps only where it must, and its height follows.
    _text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    layout->addWidget(_text);
    _progress = setupProgressBar(QStringLiteral("setup-loading-progress"), this);
    _progress->setFixedWidth(180);
    layout->addWidget(_progress, 0, Qt::AlignHCenter);
    _tryAgain = new OutlinedButton(QStringLiteral("Try again"), this);
    _tryAgain->setObjectName(QStringLiteral("setup-try-again"));
    connect(_tryAgain, &OutlinedButton::clicked, this, &SetupLoadingView::tryAgainRequested);
    layout->addWidget(_tryAgain, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void SetupLoadingView::present(const QString& text, bool progress, bool tryAgain) {
    _text->setText(text);
    _progress->setVisible(progress);
    _tryAgain->setVisible(tryAgain);
}

}  // namespace tamvo
