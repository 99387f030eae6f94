#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <variant>

namespace tamvo::os {

// A handle to one element of another application's accessibility tree. 0 is no element.
// Handles stay valid while the element exists; a stale handle answers `invalidElement`.
using AxElement = quint64;

// A text range in UTF-16 units.
struct AxRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const AxRange&) const = default;
};

// An attribute value. Positions and sizes are in the accessibility coordinate space: origin at
// the top left of the first screen, y growing downwards.
using AxValue = std::variant<std::monostate, QString, bool, double, AxRange, QPointF, QSizeF, AxElement,
                             QList<AxElement>>;

enum class AxStatus {
    success,
    failure,
    illegalArgument,
    invalidElement,
    cannotComplete,
    attributeUnsupported,
    parameterizedAttributeUnsupported,
    noValue,
    notTrusted,
};

// A failed accessibility call, with a text fit for a log line or a message.
struct AxError {
    AxStatus status = AxStatus::failure;
    QString description() const;
};

// The answer of an attribute read: a value, or why there is none.
struct AxResult {
    AxValue value;
    std::optional<AxError> error;

    bool ok() const { return !error; }
    // The value when it holds a T, else nothing (a read of the wrong type counts as absent).
    template <typename T>
    std::optional<T> as() const {
        if (error) return std::nullopt;
        if (const T* v = std::get_if<T>(&value)) return *v;
        return std::nullopt;
    }
};

// Reading and changing text in other applications through their accessibility trees.
// Attributes keep the accessibility names ("AXFocusedUIElement", "AXSelectedText", "AXValue",
// "AXSelectedTextRange", "AXPosition", "AXSize", "AXRole", "AXWindow", "AXParent", "AXChildren",
// ...); an attribute the platform cannot map answers `attributeUnsupported`.
class Accessibility : public QObject {
    Q_OBJECT
public:
    ~Accessibility() override;

    // Whether this process may read and drive other applications' elements.
    virtual bool isTrusted() const = 0;
    // The element that stands for the whole desktop (its "AXFocusedUIElement" is the focus).
    virtual AxElement systemWideElement() = 0;
    // The application element of the process `pid`.
    virtual AxElement applicationElement(qint64 pid) = 0;
    // The deepest element at `point` (accessibility coordinates) below `root`.
    virtual AxResult elementAtPosition(AxElement root, QPointF point) = 0;

    virtual AxResult attribute(AxElement element, const QString& name) = 0;
    // A parameterised read such as "AXStringForRange" with an AxRange parameter.
    virtual AxResult parameterizedAttribute(AxElement element, const QString& name, const AxValue& parameter) = 0;
    virtual std::optional<AxError> setAttribute(AxElement element, const QString& name, const AxValue& value) = 0;
    virtual std::optional<qint64> processId(AxElement element) = 0;
    // A short text that names the element for log lines (role and title), never its contents.
    virtual QString describe(AxElement element) = 0;
};

}  // namespace tamvo::os
