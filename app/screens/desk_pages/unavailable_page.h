#pragma once

#include <QWidget>

namespace tamvo {

// The page of a screen that this build does not have yet: "<Screen> is not available in this
// build yet."
class UnavailablePage : public QWidget {
    Q_OBJECT
public:
    UnavailablePage(const QString& screen, QWidget* parent = nullptr);
    const QString& screen() const { return _screen; }

private:
    QString _screen;
};

}  // namespace tamvo
