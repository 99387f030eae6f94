#pragma once

#include "widgets/desk/desk_top_bar.h"

namespace tamvo {

class FeedbackTextButton;

// The desk's title bar: the brand word is clickable (homeRequested()), the label is the page
// breadcrumb, and at the right the "Give us feedback" link (feedbackRequested()).
class DesktopTitleBar : public DeskTopBar {
    Q_OBJECT
public:
    explicit DesktopTitleBar(const QString& breadcrumb, QWidget* parent = nullptr);

    QString breadcrumb() const { return label(); }
    void setBreadcrumb(const QString& breadcrumb) { setLabel(breadcrumb); }
    FeedbackTextButton* feedbackButton() const { return _feedback; }

signals:
    void homeRequested();
    void feedbackRequested();

private:
    FeedbackTextButton* _feedback;
};

}  // namespace tamvo
