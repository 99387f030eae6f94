#include "selection_fixture.h"

#include <QCoreApplication>

namespace tamvo::test {

// ---- ScriptedAccessibility ----

bool ScriptedAccessibility::isTrusted() const { return tree.isTrusted(); }

os::AxElement ScriptedAccessibility::systemWideElement() { return tree.systemWideElement(); }

os::AxElement ScriptedAccessibility::applicationElement(qint64 pid) { return tree.applicationElement(pid); }

os::AxResult ScriptedAccessibility::elementAtPosition(os::AxElement root, QPointF point) {
    calls.push_back({CallKind::hitTest, root, QString(), point});
    return tree.elementAtPosition(root, point);
}

os::AxResult ScriptedAccessibility::attribute(os::AxElement element, const QString& name) {
    calls.push_back({CallKind::read, element, name, {}});
    return tree.attribute(element, name);
}

os::AxResult ScriptedAccessibility::parameterizedAttribute(os::AxElement element, const QString& name,
                                                           const os::AxValue& parameter) {
    calls.push_back({CallKind::parameterized, element, name, parameter});
    if (const auto scripted = _answers.find({element, name}); scripted != _answers.end() && tree.isTrusted())
        return os::AxResult{scripted->second, std::nullopt};
    return tree.parameterizedAttribute(element, name, parameter);
}

std::optional<os::AxError> ScriptedAccessibility::setAttribute(os::AxElement element, const QString& name,
                                                               const os::AxValue& value) {
    calls.push_back({CallKind::write, element, name, value});
    return tree.setAttribute(element, name, value);
}

std::optional<qint64> ScriptedAccessibility::processId(os::AxElement element) { return tree.processId(element); }

QString ScriptedAccessibility::describe(os::AxElement element) { return tree.describe(element); }

void ScriptedAccessibility::answer(os::AxElement element, const QString& name, os::AxValue value) {
    _answers[{element, name}] = std::move(value);
}

int ScriptedAccessibility::count(CallKind kind, os::AxElement element, const QString& name) const {
    int found = 0;
    for (const Call& call : calls) {
        if (call.kind == kind && (element == 0 || call.element == element) && call.name == name) ++found;
    }
    return found;
}

bool ScriptedAccessibility::touched(os::AxElement element) const {
    for (const Call& call : calls) {
        if (call.element == element) return true;
    }
    return false;
}

// ---- CapturedLog ----

CapturedLog* CapturedLog::s_current = nullptr;

CapturedLog::CapturedLog() {
    s_current = this;
    _previous = qInstallMessageHandler(&CapturedLog::collect);
}

CapturedLog::~CapturedLog() {
    qInstallMessageHandler(_previous);
    s_current = nullptr;
}

void CapturedLog::collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (s_current) s_current->_lines << message;
}

QStringList CapturedLog::containing(const QString& needle) const {
    QStringList found;
    for (const QString& line : _lines) {
        if (line.contains(needle)) found << line;
    }
    return found;
}

// ---- SelectionFixture ----

SelectionFixture::SelectionFixture() : origin(clock.monotonic()) {
    eventTap.setPostHook([this](const os::FakeEventTap::PostedKeyStroke& key) { react(key); });
}

SelectionFixture::~SelectionFixture() {
    eventTap.setPostHook(nullptr);
    _reactions.clear();
    settle();
}

void SelectionFixture::advance(std::chrono::milliseconds by) {
    settle();
    clock.advance(by);
    settle();
}

void SelectionFixture::settle() {
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

qint64 SelectionFixture::msOf(std::chrono::nanoseconds t, std::chrono::nanoseconds from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - from).count();
}

qint64 SelectionFixture::nowMs() const { return msOf(clock.monotonic(), origin); }

os::AxElement SelectionFixture::addApplicationWithField(const os::RunningApplication& app, const QString& value,
                                                        os::AxRange selected) {
    workspace.addApplication(app);
    os::AxElement element = accessibility.tree.applicationElement(app.pid);
    if (element == 0) element = accessibility.tree.addApplication(app.pid, app.localizedName);
    const os::AxElement window = accessibility.tree.addElement(element, QStringLiteral("AXWindow"));
    return accessibility.tree.addTextField(window, value, selected);
}

os::AxElement SelectionFixture::openEditor(const QString& value, os::AxRange selected) {
    field = addApplicationWithField(editor, value, selected);
    editorApp = accessibility.tree.applicationElement(editor.pid);
    accessibility.tree.setFocused(field);
    workspace.bringToFront(editor.pid);
    return field;
}

QList<os::PasteboardItem> SelectionFixture::userClipboard() const {
    return {
        os::PasteboardItem{{os::PasteboardEntry{os::Pasteboard::plainTextType, QByteArrayLiteral("user words")},
                            os::PasteboardEntry{QStringLiteral("text/html"), QByteArrayLiteral("<b>user</b> words")}}},
        os::PasteboardItem{{os::PasteboardEntry{QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8)},
                            os::PasteboardEntry{QStringLiteral("application/x-custom"), QByteArray()}}},
    };
}

QString SelectionFixture::fieldValue(os::AxElement element) {
    return accessibility.tree.attribute(element, QStringLiteral("AXValue")).as<QString>().value_or(QStringLiteral("<none>"));
}

void SelectionFixture::react(const os::FakeEventTap::PostedKeyStroke& key) {
    postedAtMs.push_back(nowMs());
    // A space typed goes into the focused field at once.
    if (key.flags == 0 && key.keyCode == TextSelectionManager::spaceKeyCode) {
        const auto focused = accessibility.tree.attribute(accessibility.tree.systemWideElement(), QStringLiteral("AXFocusedUIElement"))
                                 .as<os::AxElement>();
        if (focused) accessibility.tree.setAttribute(*focused, QStringLiteral("AXSelectedText"), QStringLiteral(" "));
        return;
    }
    if (key.flags != os::EventFlags::command) return;
    const bool copy = key.keyCode == TextSelectionManager::copyKeyCode;
    const bool paste = key.keyCode == TextSelectionManager::pasteKeyCode;
    const int delay = copy ? copyDelayMs : paste ? pasteDelayMs : -1;
    if (delay < 0) return;
    const auto act = [this, copy] { copy ? copyFromFront() : pasteIntoFront(); };
    if (delay == 0) {
        act();
    } else {
        _reactions.push_back(clock.singleShot(std::chrono::milliseconds(delay), act));
    }
}

void SelectionFixture::copyFromFront() {
    const auto focused =
        accessibility.tree.attribute(accessibility.tree.systemWideElement(), QStringLiteral("AXFocusedUIElement")).as<os::AxElement>();
    if (!focused) return;
    const auto selected = accessibility.tree.attribute(*focused, QStringLiteral("AXSelectedText")).as<QString>();
    if (selected && !selected->isEmpty()) pasteboard.simulateExternalCopy(*selected);
}

void SelectionFixture::pasteIntoFront() {
    const auto focused =
        accessibility.tree.attribute(accessibility.tree.systemWideElement(), QStringLiteral("AXFocusedUIElement")).as<os::AxElement>();
    const auto text = pasteboard.string();
    if (!focused || !text) return;
    // The application's own paste, which no accessibility write it refuses keeps out: the text
    // takes the place of the selection.
    const auto value = accessibility.tree.attribute(*focused, QStringLiteral("AXValue")).as<QString>();
    const auto range = accessibility.tree.attribute(*focused, QStringLiteral("AXSelectedTextRange")).as<os::AxRange>();
    if (value && range && range->location >= 0 && range->length >= 0 && range->location + range->length <= value->size()) {
        accessibility.tree.put(*focused, QStringLiteral("AXValue"), QString(*value).replace(range->location, range->length, *text));
        accessibility.tree.put(*focused, QStringLiteral("AXSelectedTextRange"), os::AxRange{range->location + text->size(), 0});
        return;
    }
    accessibility.tree.setAttribute(*focused, QStringLiteral("AXSelectedText"), *text);
}

}  // namespace tamvo::test
