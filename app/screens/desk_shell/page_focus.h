#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tamvo {

// Puts the keyboard on a desk page that was just opened, once the page shows what it is for (a
// page that loads shows its controls only then): on the control known by `key` (see FocusKeeper)
// when given, which is how a page the user comes back to gets the keyboard back on the control
// that opened the page they leave; else on the page's first meaningful control
// (FocusKeeper::firstControl). It stops waiting as soon as the user presses a key or a button in
// the window or moves the keyboard, or something puts the keyboard into the page (a page that
// places it itself). Lives as long as the page.
class PageArrival : public QObject {
    Q_OBJECT
public:
    PageArrival(QWidget* page, QString key = {}, QString name = {});
    ~PageArrival() override;

    bool waiting() const { return _waiting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void placeLater();
    void stop();

    QPointer<QWidget> _page;
    QString _key;
    QString _name;
    bool _waiting = true;
    bool _queued = false;
    QPointer<QWidget> _placed;
};

}  // namespace tamvo
