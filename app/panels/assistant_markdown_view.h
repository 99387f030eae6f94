#pragma once

#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace tamvo {

// A reply as the assistant wrote it: unwraps a reply that arrived as a JSON object ({"reply": ...}
// or {"confirmation": ...}, also when the JSON is broken) and trims it.
QString sanitizeReply(const QString& text);

// Read-only markdown of an assistant reply, in the panel text style, laid out for its width (height
// for width). Each paragraph takes its direction from its own text. An empty reply shows nothing.
class AssistantMarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit AssistantMarkdownView(QString markdown = {}, QWidget* parent = nullptr);

    // True when any UTF-16 unit of `text` is in an Arabic block (U+0600-06FF, U+0750-077F,
    // U+08A0-08FF, U+FB50-FDFF, U+FE70-FEFF).
    static bool isArabicText(const QString& text);

    QString markdown() const { return _markdown; }
    void setMarkdown(const QString& markdown);
    // The text shown, after sanitising.
    QString shownText() const { return _shown; }
    // The laid-out plain text, for tests.
    QString plainText() const { return _document.toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _markdown;
    QString _shown;
    mutable QTextDocument _document;
};

}  // namespace tamvo
