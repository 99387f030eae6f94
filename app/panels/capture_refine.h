#pragma once

#include "panels/capture_controls.h"
#include "panels/capture_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace tamvo {

// `_RefineChrome`: the rewrite panel, a paper card filling its window. It shows what the host
// publishes for kind "refine" and sends every choice back; its own state is the instruction text,
// whether the instruction field is open and whether the current rewrite was copied.
class RefineChrome : public QWidget {
    Q_OBJECT
public:
    static inline const QString kInstructionHint = QStringLiteral("e.g. Shape this into a measured follow-up…");

    explicit RefineChrome(CaptureActionSender send, QWidget* parent = nullptr);
    ~RefineChrome() override;

    void setState(const uiengine::EncodableMap& state);
    const RefineView& view() const { return _view; }

    bool instructionOpen() const { return _instructionOpen; }
    bool copied() const { return _copied; }
    QString instructionText() const;

    // The controls' actions, as a tap would run them (nothing when the control is disabled).
    void submit();
    void copy();
    void toggleInstruction();

    // Parts, for tests and screenshots.
    CaptureText* statusWord() const { return _statusWord; }
    CaptureDot* statusDot() const { return _statusDot; }
    CaptureMenuButton* headerMenu() const { return _headerMenu; }
    CaptureMenuButton* allMenu() const { return _allMenu; }
    SmallButton* quickLink(const QString& id) const;
    SmallButton* instructionLink() const { return _instructionLink; }
    SmallButton* stopOrCloseLink() const { return _endLink; }
    SmallButton* replaceButton() const { return _replace; }
    SmallButton* copyButton() const { return _copy; }
    SmallButton* setButton() const { return _set; }
    QPlainTextEdit* instructionField() const { return _field; }
    QWidget* instructionBox() const { return _instruction; }
    QWidget* progress() const { return _progress; }
    QLabel* errorLabel() const { return _error; }
    QLabel* textLabel() const { return _text; }
    QWidget* placeholder() const { return _placeholder; }
    QLabel* placeholderLine() const { return _placeholderLine; }
    QWidget* header() const { return _header; }

    QSize sizeHint() const override { return {520, 360}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _apply();
    void _applyInstruction();
    void _fitField();
    bool _composing() const;
    void _rerun(const QString& id);

    CaptureActionSender _send;
    RefineView _view;
    bool _hasView = false;
    bool _instructionOpen = false;
    bool _copied = false;

    QWidget* _header = nullptr;
    CaptureMenuButton* _headerMenu = nullptr;
    CaptureMenuButton* _allMenu = nullptr;
    CaptureText* _statusWord = nullptr;
    CaptureDot* _statusDot = nullptr;
    std::vector<QPointer<SmallButton>> _quickLinks;
    QPointer<SmallButton> _instructionLink;
    QScrollArea* _scroll = nullptr;
    QLabel* _error = nullptr;
    QLabel* _text = nullptr;
    QWidget* _placeholder = nullptr;
    QLabel* _placeholderLine = nullptr;
    QWidget* _progress = nullptr;
    QWidget* _instruction = nullptr;
    QPlainTextEdit* _field = nullptr;
    QPointer<SmallButton> _set;
    QPointer<SmallButton> _replace;
    QPointer<SmallButton> _copy;
    QPointer<SmallButton> _endLink;
};

}  // namespace tamvo
