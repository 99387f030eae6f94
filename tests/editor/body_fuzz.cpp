#include "body_fuzz.h"

#include "editor/block_markdown.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tamvo::editor::fuzz {

QString fixedPointFailure(const QString& body) {
    const QString once = serializeBlocksToMarkdown(parseMarkdownToBlocks(body));
    const QString twice = serializeBlocksToMarkdown(parseMarkdownToBlocks(once));
    if (twice == once) return QString();
    return QStringLiteral("body:\n%1\nfirst save:\n%2\nsecond save:\n%3").arg(body, once, twice);
}

namespace {

// The letters and digits of a body, sorted, without the lane counts of its columns headers.
QString letters(const QString& body) {
    QString out;
    for (const QStringView line : QStringView(body).split(u'\n')) {
        const QStringView t = line.trimmed();
        QStringView count;
        // A columns header as the reader takes it: ":::columns" and no word character after it.
        if (t.startsWith(QStringLiteral(":::columns")) && (t.size() == 10 || !(t[10].isLetterOrNumber() || t[10] == u'_'))) {
            count = t.mid(10).trimmed();
            qsizetype digits = 0;
            while (digits < count.size() && count[digits].isDigit()) ++digits;
            count = count.first(digits);
        }
        for (qsizetype i = 0; i < t.size(); ++i) {
            // The lane count's digits stand where `count` points into the line.
            if (!count.isEmpty() && t.constData() + i >= count.constData() && t.constData() + i < count.constData() + count.size())
                continue;
            if (t[i].isLetterOrNumber()) out += t[i];
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

QString lostTextFailure(const QString& body) {
    const QString once = serializeBlocksToMarkdown(parseMarkdownToBlocks(body));
    // What was read must all be there; the writer may add letters of its own (a lane's ":::col").
    QString kept = letters(once);
    QString lost;
    for (const QChar c : letters(body)) {
        const qsizetype at = kept.indexOf(c);
        if (at < 0) lost += c;
        else kept.remove(at, 1);
    }
    if (lost.isEmpty()) return QString();
    return QStringLiteral("body:\n%1\nfirst save:\n%2\nlost: %3").arg(body, once, lost);
}

int checkBytes(const std::uint8_t* data, std::size_t size) {
    const auto fail = [](const QString& what) {
        std::fprintf(stderr, "%s\n", what.toUtf8().constData());
        std::abort();
    };
    const QString utf8 = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const QString failure = fixedPointFailure(utf8); !failure.isEmpty()) fail(failure);
    if (const QString failure = lostTextFailure(utf8); !failure.isEmpty()) fail(failure);
    // As UTF-16 the bytes reach every code unit, lone surrogates and control characters included.
    if (size % 2 == 0 && size > 0) {
        QString utf16(qsizetype(size / 2), Qt::Uninitialized);
        std::memcpy(utf16.data(), data, size);
        if (const QString failure = fixedPointFailure(utf16); !failure.isEmpty()) fail(failure);
        if (const QString failure = lostTextFailure(utf16); !failure.isEmpty()) fail(failure);
    }
    return 0;
}

}  // namespace tamvo::editor::fuzz
