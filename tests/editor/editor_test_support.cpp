#include "editor_test_support.h"

#include <QStringList>

namespace tamvo::editor::test {

AttributedText text(const QString& plain, std::initializer_list<R> ranges) {
    AttributedText t(plain);
    for (const R& r : ranges) {
        InlineAttr a{r.start, r.end, r.kind};
        if (r.kind == InlineAttrKind::link) a.url = r.target;
        if (r.kind == InlineAttrKind::mention) {
            a.noteId = r.target;
            a.noteTitle = r.title;
        }
        t.attrs.push_back(a);
    }
    return t;
}

const char* kindName(InlineAttrKind kind) {
    switch (kind) {
    case InlineAttrKind::bold: return "bold";
    case InlineAttrKind::italic: return "italic";
    case InlineAttrKind::strike: return "strike";
    case InlineAttrKind::code: return "code";
    case InlineAttrKind::link: return "link";
    case InlineAttrKind::mention: return "mention";
    }
    return "?";
}

const char* typeName(BlockType type) {
    static const char* const names[] = {"p",     "h1",      "h2",      "h3",      "bullet", "numbered", "todo",
                                        "quote", "callout", "divider", "code",    "table",  "columns"};
    return names[int(type)];
}

QString describe(const AttributedText& t) {
    AttributedText n = t.copy();
    n.normalize();
    QStringList parts;
    for (const InlineAttr& a : n.attrs) {
        QString p = QStringLiteral("%1 %2-%3").arg(QString::fromLatin1(kindName(a.kind))).arg(a.start).arg(a.end);
        if (a.url) p += u' ' + *a.url;
        if (a.noteId) p += u' ' + *a.noteId;
        if (a.noteTitle) p += QStringLiteral(" \"") + *a.noteTitle + u'"';
        parts.append(p);
    }
    return parts.join(QStringLiteral(", "));
}

QString describe(const std::vector<EditorBlock>& blocks) {
    QStringList lines;
    for (const EditorBlock& b : blocks) {
        QString line = QString::fromLatin1(typeName(b.type));
        switch (b.type) {
        case BlockType::todo: line += b.checked ? QStringLiteral("[x]") : QStringLiteral("[ ]"); break;
        case BlockType::callout: line += u'(' + b.calloutIcon.value_or(QStringLiteral("none")) + u')'; break;
        case BlockType::code: line += u'(' + b.codeLang.value_or(QStringLiteral("none")) + u')'; break;
        case BlockType::numbered:
            if (!b.listNumber.isEmpty() && b.listNumber != u"1") line += u'(' + b.listNumber + u')';
            break;
        default: break;
        }
        if (b.type == BlockType::table) {
            QStringList rows;
            for (const QStringList& r : b.tableRows) rows.append(r.join(u'|'));
            line += u' ' + rows.join(QStringLiteral(" / "));
        } else if (b.type == BlockType::columns) {
            line += u' ' + b.columnMarkdowns.join(QStringLiteral(" || "));
        } else if (b.type != BlockType::divider) {
            line += u' ' + b.inline_.plain;
            const QString ranges = describe(b.inline_);
            if (!ranges.isEmpty()) line += QStringLiteral(" {") + ranges + u'}';
        }
        lines.append(line);
    }
    return lines.join(u'\n');
}

}  // namespace tamvo::editor::test
