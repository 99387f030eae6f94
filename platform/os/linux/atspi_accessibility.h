#pragma once

#include "os/accessibility.h"

#include <memory>

class QDBusMessage;

namespace tamvo::os {

// Other applications' accessibility trees over AT-SPI2, spoken directly on the accessibility
// bus with QtDBus (no GLib main loop, our own time-outs).
//
// Handles are numbers this object hands out for (bus name, object path) pairs; the same element
// always gets the same handle, and a handle whose application left the bus or whose object is
// gone answers `invalidElement`. `systemWideElement()` is the desktop: its "AXFocusedUIElement"
// is the element with the keyboard focus, found from the focus events of the bus and, when none
// was seen or it lost the focus since, from the active window's tree.
//
// Text offsets: AT-SPI counts characters (code points), some toolkits (Qt) UTF-16 units; which
// one an element uses is told from its character count. Ranges here are always UTF-16 units.
// Password fields never give their text. Calls to an application that does not answer within a
// second fail with `cannotComplete`, and the application is then left alone for a few seconds;
// calls to this process's own elements fail at once (its main thread serves them, and is never to
// be waited for). Every call waits for another application: it is made and used on one thread, an
// accessibility worker's (AccessibilityWorker), never on the main thread.
class AtSpiAccessibility final : public Accessibility {
    Q_OBJECT
public:
    AtSpiAccessibility();
    ~AtSpiAccessibility() override;

    bool isTrusted() const override;
    AxElement systemWideElement() override;
    AxElement applicationElement(qint64 pid) override;
    AxResult elementAtPosition(AxElement root, QPointF point) override;
    AxResult attribute(AxElement element, const QString& name) override;
    AxResult parameterizedAttribute(AxElement element, const QString& name, const AxValue& parameter) override;
    std::optional<AxError> setAttribute(AxElement element, const QString& name, const AxValue& value) override;
    std::optional<qint64> processId(AxElement element) override;
    QString describe(AxElement element) override;

private slots:
    void onStateChanged(const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace tamvo::os
