#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace tamvo::os {

// The key events the toolkit's accessibility bridge still holds. While a screen reader (or any
// accessibility client) listens, the bridge takes each key event the X server delivers, asks the
// accessibility registry whether a listener consumes it, and hands it on to its window only when
// the answer comes (or after its 100 ms time-out). Events it still holds when the application
// ends are never given back, so the end waits until every key event the server delivered has
// reached a window.
//
// Made before the event loop runs, so that its application event filter sees events after the
// bridge's (filters installed later run first): it then sees the key events the bridge lets
// through, not those it holds.
class HeldKeyEvents final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    HeldKeyEvents();
    ~HeldKeyEvents() override;

    // Whether key events delivered by the server have not reached a window yet.
    bool anyHeld() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // The last held key event reached its window.
    void allBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    quint64 _delivered = 0;
    quint64 _reached = 0;
};

}  // namespace tamvo::os
