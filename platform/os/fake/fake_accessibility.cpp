#include "os/fake/fake_accessibility.h"

namespace tamvo::os {

namespace {

constexpr AxElement systemWide = 1;

const QString kValue = QStringLiteral("AXValue");
const QString kSelectedText = QStringLiteral("AXSelectedText");
const QString kSelectedRange = QStringLiteral("AXSelectedTextRange");
const QString kFocused = QStringLiteral("AXFocusedUIElement");
const QString kRole = QStringLiteral("AXRole");
const QString kTitle = QStringLiteral("AXTitle");
const QString kParent = QStringLiteral("AXParent");
const QString kChildren = QStringLiteral("AXChildren");
const QString kPosition = QStringLiteral("AXPosition");
const QString kSize = QStringLiteral("AXSize");
const QString kStringForRange = QStringLiteral("AXStringForRange");

AxResult failed(AxStatus status) { return AxResult{std::monostate{}, AxError{status}}; }

std::optional<QString> substring(const QString& text, AxRange range) {
    if (range.location < 0 || range.length < 0 || range.location + range.length > text.size()) return std::nullopt;
    return text.mid(range.location, range.length);
}

}  // namespace

FakeAccessibility::FakeAccessibility() { _nodes[systemWide].attributes[kRole] = QStringLiteral("AXSystemWide"); }

FakeAccessibility::~FakeAccessibility() = default;

bool FakeAccessibility::isTrusted() const { return _trusted; }

AxElement FakeAccessibility::systemWideElement() { return systemWide; }

AxElement FakeAccessibility::applicationElement(qint64 pid) {
    const auto found = _applications.find(pid);
    return found == _applications.end() ? 0 : found->second;
}

AxResult FakeAccessibility::elementAtPosition(AxElement root, QPointF point) {
    if (!_trusted) return failed(AxStatus::notTrusted);
    if (!node(root)) return failed(AxStatus::invalidElement);
    const AxElement hit = hitTest(root, point);
    if (hit == 0 || hit == root) return failed(AxStatus::noValue);
    return AxResult{hit, std::nullopt};
}

AxResult FakeAccessibility::attribute(AxElement element, const QString& name) {
    if (auto error = check(element, name)) return AxResult{std::monostate{}, error};
    return read(element, name);
}

AxResult FakeAccessibility::parameterizedAttribute(AxElement element, const QString& name, const AxValue& parameter) {
    if (auto error = check(element, name)) return AxResult{std::monostate{}, error};
    if (name != kStringForRange) return failed(AxStatus::parameterizedAttributeUnsupported);
    const AxRange* range = std::get_if<AxRange>(&parameter);
    if (!range) return failed(AxStatus::illegalArgument);
    const auto value = read(element, kValue).as<QString>();
    if (!value) return failed(AxStatus::noValue);
    const auto text = substring(*value, *range);
    if (!text) return failed(AxStatus::illegalArgument);
    return AxResult{*text, std::nullopt};
}

std::optional<AxError> FakeAccessibility::setAttribute(AxElement element, const QString& name, const AxValue& value) {
    if (auto error = check(element, name)) return error;
    Node& target = *node(element);
    const auto writable = target.writable.find(name);
    const bool textAttribute = name == kValue || name == kSelectedText || name == kSelectedRange;
    if (writable == target.writable.end() ? !textAttribute : !writable->second) return AxError{AxStatus::attributeUnsupported};

    if (name == kSelectedText) {
        const QString* text = std::get_if<QString>(&value);
        if (!text) return AxError{AxStatus::illegalArgument};
        const auto current = read(element, kValue).as<QString>();
        const auto range = read(element, kSelectedRange).as<AxRange>();
        if (current && range && substring(*current, *range)) {
            QString updated = *current;
            updated.replace(range->location, range->length, *text);
            target.attributes[kValue] = updated;
            target.attributes[kSelectedRange] = AxRange{range->location + text->size(), 0};
            target.attributes.erase(kSelectedText);
        } else {
            target.attributes[kSelectedText] = value;
        }
    } else {
        target.attributes[name] = value;
        if (name == kSelectedRange) target.attributes.erase(kSelectedText);
    }
    _writes.push_back(Write{element, name, value});
    if (_writeHook) _writeHook(_writes.back());
    return std::nullopt;
}

std::optional<qint64> FakeAccessibility::processId(AxElement element) {
    const Node* found = node(element);
    if (!found || element == systemWide) return std::nullopt;
    return found->pid;
}

QString FakeAccessibility::describe(AxElement element) {
    const Node* found = node(element);
    if (!found) return QStringLiteral("<invalid element>");
    const auto role = found->attributes.find(kRole);
    const auto title = found->attributes.find(kTitle);
    QString text = role != found->attributes.end() && std::holds_alternative<QString>(role->second)
                       ? std::get<QString>(role->second)
                       : QStringLiteral("AXUnknown");
    if (title != found->attributes.end() && std::holds_alternative<QString>(title->second))
        text += QStringLiteral(" \"%1\"").arg(std::get<QString>(title->second));
    return text;
}

void FakeAccessibility::setTrusted(bool trusted) { _trusted = trusted; }

AxElement FakeAccessibility::addApplication(qint64 pid, const QString& title) {
    const AxElement id = _nextId++;
    Node& app = _nodes[id];
    app.pid = pid;
    app.parent = systemWide;
    app.attributes[kRole] = QStringLiteral("AXApplication");
    if (!title.isEmpty()) app.attributes[kTitle] = title;
    _nodes[systemWide].children.push_back(id);
    _applications[pid] = id;
    return id;
}

AxElement FakeAccessibility::addElement(AxElement parent, const QString& role) {
    Node* owner = node(parent);
    if (!owner) return 0;
    const qint64 pid = owner->pid;
    owner->children.push_back(_nextId);
    const AxElement id = _nextId++;
    Node& child = _nodes[id];
    child.pid = pid;
    child.parent = parent;
    child.attributes[kRole] = role;
    return id;
}

AxElement FakeAccessibility::addTextField(AxElement parent, const QString& value, AxRange selected, const QString& role) {
    const AxElement id = addElement(parent, role);
    if (id == 0) return 0;
    put(id, kValue, value);
    put(id, kSelectedRange, selected);
    return id;
}

void FakeAccessibility::put(AxElement element, const QString& name, const AxValue& value) {
    if (Node* target = node(element)) target->attributes[name] = value;
}

void FakeAccessibility::unset(AxElement element, const QString& name) {
    if (Node* target = node(element)) target->attributes.erase(name);
}

void FakeAccessibility::setFrame(AxElement element, const QRectF& frame) {
    put(element, kPosition, frame.topLeft());
    put(element, kSize, frame.size());
}

void FakeAccessibility::setFocused(AxElement element) {
    for (auto& [id, app] : _applications) _nodes[app].attributes.erase(kFocused);
    _focused = node(element) ? element : 0;
    if (_focused == 0) return;
    if (const auto app = _applications.find(_nodes[_focused].pid); app != _applications.end())
        _nodes[app->second].attributes[kFocused] = _focused;
}

void FakeAccessibility::setWritable(AxElement element, const QString& name, bool writable) {
    if (Node* target = node(element)) target->writable[name] = writable;
}

void FakeAccessibility::setFailure(AxElement element, const QString& name, AxStatus status) {
    if (Node* target = node(element)) target->failures[name] = status;
}

void FakeAccessibility::clearFailure(AxElement element, const QString& name) {
    if (Node* target = node(element)) target->failures.erase(name);
}

void FakeAccessibility::remove(AxElement element) {
    Node* target = node(element);
    if (!target || element == systemWide) return;
    const std::vector<AxElement> children = target->children;
    for (AxElement child : children) remove(child);
    if (Node* parent = node(_nodes[element].parent)) std::erase(parent->children, element);
    std::erase_if(_applications, [element](const auto& entry) { return entry.second == element; });
    if (_focused == element) setFocused(0);
    _nodes.erase(element);
}

void FakeAccessibility::setWriteHook(std::function<void(const Write&)> hook) { _writeHook = std::move(hook); }

FakeAccessibility::Node* FakeAccessibility::node(AxElement element) {
    const auto found = _nodes.find(element);
    return found == _nodes.end() ? nullptr : &found->second;
}

std::optional<AxError> FakeAccessibility::check(AxElement element, const QString& name) {
    if (!_trusted) return AxError{AxStatus::notTrusted};
    Node* target = node(element);
    if (!target) return AxError{AxStatus::invalidElement};
    if (const auto failure = target->failures.find(name); failure != target->failures.end())
        return AxError{failure->second};
    return std::nullopt;
}

AxResult FakeAccessibility::read(AxElement element, const QString& name) {
    const Node& target = *node(element);
    if (element == systemWide && name == kFocused) {
        return _focused ? AxResult{_focused, std::nullopt} : failed(AxStatus::noValue);
    }
    if (name == kParent) return target.parent ? AxResult{target.parent, std::nullopt} : failed(AxStatus::noValue);
    if (name == kChildren) return AxResult{QList<AxElement>(target.children.begin(), target.children.end()), std::nullopt};
    if (const auto stored = target.attributes.find(name); stored != target.attributes.end())
        return AxResult{stored->second, std::nullopt};
    if (name == kSelectedText) {
        const auto value = target.attributes.find(kValue);
        const auto range = target.attributes.find(kSelectedRange);
        if (value != target.attributes.end() && range != target.attributes.end()) {
            const QString* text = std::get_if<QString>(&value->second);
            const AxRange* selected = std::get_if<AxRange>(&range->second);
            if (text && selected) {
                if (const auto part = substring(*text, *selected)) return AxResult{*part, std::nullopt};
            }
        }
    }
    return failed(AxStatus::noValue);
}

AxElement FakeAccessibility::hitTest(AxElement element, QPointF point) {
    const Node& target = _nodes[element];
    // Later children are drawn over earlier ones.
    for (auto child = target.children.rbegin(); child != target.children.rend(); ++child) {
        if (const AxElement hit = hitTest(*child, point)) return hit;
    }
    const auto frame = frameOf(element);
    return frame && frame->contains(point) ? element : 0;
}

std::optional<QRectF> FakeAccessibility::frameOf(AxElement element) {
    const Node& target = _nodes[element];
    const auto position = target.attributes.find(kPosition);
    const auto size = target.attributes.find(kSize);
    if (position == target.attributes.end() || size == target.attributes.end()) return std::nullopt;
    const QPointF* origin = std::get_if<QPointF>(&position->second);
    const QSizeF* extent = std::get_if<QSizeF>(&size->second);
    if (!origin || !extent) return std::nullopt;
    return QRectF(*origin, *extent);
}

}  // namespace tamvo::os
