#pragma once

#include "os/accessibility.h"

#include <QRectF>

#include <map>
#include <vector>

namespace tamvo::os {

// A scripted accessibility tree. Text fields behave like real ones: writing "AXSelectedText"
// replaces the selected range of "AXValue" and puts the caret after the insertion, and the
// selected text and "AXStringForRange" are read from the value and the selected range.
class FakeAccessibility final : public Accessibility {
    Q_OBJECT
public:
    struct Write {
        AxElement element = 0;
        QString name;
        AxValue value;
    };

    FakeAccessibility();
    ~FakeAccessibility() override;

    bool isTrusted() const override;
    AxElement systemWideElement() override;
    AxElement applicationElement(qint64 pid) override;
    AxResult elementAtPosition(AxElement root, QPointF point) override;
    AxResult attribute(AxElement element, const QString& name) override;
    AxResult parameterizedAttribute(AxElement element, const QString& name, const AxValue& parameter) override;
    std::optional<AxError> setAttribute(AxElement element, const QString& name, const AxValue& value) override;
    std::optional<qint64> processId(AxElement element) override;
    QString describe(AxElement element) override;

    // Building the tree.
    void setTrusted(bool trusted);
    AxElement addApplication(qint64 pid, const QString& title = {});
    AxElement addElement(AxElement parent, const QString& role);
    // A text field with `value` and the selection `selected`, a child of `parent`.
    AxElement addTextField(AxElement parent, const QString& value, AxRange selected, const QString& role = QStringLiteral("AXTextField"));
    // Stores an attribute as the application shows it (no write is recorded).
    void put(AxElement element, const QString& name, const AxValue& value);
    void unset(AxElement element, const QString& name);
    // Position and size in accessibility coordinates (top left, y down); used for hit tests.
    void setFrame(AxElement element, const QRectF& frame);
    // Makes `element` the focus of its application and of the desktop; 0 clears the focus.
    void setFocused(AxElement element);
    // Writes to `name` on `element` are accepted (the default for text attributes) or refused.
    void setWritable(AxElement element, const QString& name, bool writable);
    // Every read and write of `name` on `element` fails with `status` until cleared.
    void setFailure(AxElement element, const QString& name, AxStatus status);
    void clearFailure(AxElement element, const QString& name);
    // The element disappears; its handle (and its descendants') become invalid.
    void remove(AxElement element);
    // Runs after every accepted write, e.g. to let the application react.
    void setWriteHook(std::function<void(const Write&)> hook);

    const std::vector<Write>& writes() const { return _writes; }

private:
    struct Node {
        qint64 pid = 0;
        AxElement parent = 0;
        std::vector<AxElement> children;
        std::map<QString, AxValue> attributes;
        std::map<QString, bool> writable;
        std::map<QString, AxStatus> failures;
    };

    Node* node(AxElement element);
    std::optional<AxError> check(AxElement element, const QString& name);
    AxResult read(AxElement element, const QString& name);
    AxElement hitTest(AxElement element, QPointF point);
    std::optional<QRectF> frameOf(AxElement element);

    bool _trusted = true;
    AxElement _nextId = 2;
    AxElement _focused = 0;
    std::map<AxElement, Node> _nodes;
    std::map<qint64, AxElement> _applications;
    std::vector<Write> _writes;
    std::function<void(const Write&)> _writeHook;
};

}  // namespace tamvo::os
