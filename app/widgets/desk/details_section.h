#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace tamvo {

// Plain text for those who ask for it (settings, versions, addresses): a "Details" toggle, closed
// at first, that shows the text under it when opened.
class DetailsSection : public QWidget {
    Q_OBJECT
public:
    explicit DetailsSection(const QString& name, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    bool opened() const;
    void setOpened(bool opened);
    QToolButton* toggle() const { return _toggle; }
    QLabel* textLabel() const { return _text; }

private:
    QToolButton* _toggle;
    QLabel* _text;
};

}  // namespace tamvo
