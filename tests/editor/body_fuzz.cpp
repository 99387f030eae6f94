#include "body_fuzz.h"

#include "editor/block_markdown.h"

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

int checkBytes(const std::uint8_t* data, std::size_t size) {
    const auto fail = [](const QString& what) {
        std::fprintf(stderr, "%s\n", what.toUtf8().constData());
        std::abort();
    };
    const QString utf8 = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const QString failure = fixedPointFailure(utf8); !failure.isEmpty()) fail(failure);
    // As UTF-16 the bytes reach every code unit, lone surrogates and control characters included.
    if (size % 2 == 0 && size > 0) {
        QString utf16(qsizetype(size / 2), Qt::Uninitialized);
        std::memcpy(utf16.data(), data, size);
        if (const QString failure = fixedPointFailure(utf16); !failure.isEmpty()) fail(failure);
    }
    return 0;
}

}  // namespace tamvo::editor::fuzz
