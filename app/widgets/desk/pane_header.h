#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;

namespace tamvo {

// A page header: the icon in a 32 px tile when given, then the title (20 px bold) over the
// subtitle (13 px muted).
class PaneHeader : public QWidget {
    Q_OBJECT
public:
    PaneHeader(const QString& title, const QString& subtitle, const QIcon& icon = QIcon(), QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    bool hasIcon() const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setIcon(const QIcon& icon);

private:
    QLabel* _tile;
    QLabel* _title;
    QLabel* _subtitle;
};

}  // namespace tamvo
