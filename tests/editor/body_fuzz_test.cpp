// A bounded, repeatable fuzz run over the body reader and writer: the same entry the libFuzzer
// target uses, fed with mutations of bodies that hold every form of the format and hostile text.
#include "body_fuzz.h"

#include <QByteArray>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace tamvo::editor {
namespace body_fuzz_test {

const QStringList seeds = {
    "# Title\n\nText with **bold**, *italic*, ~~strike~~, `code` and [a link](https://x.y).\n\n- item\n- [ ] todo\n- [x] done",
    "1. one\n\n2023. was a good year\n\n> quote\n> more\n\n> 💡 callout\n> line",
    "```js\nlet a = `x`;\n```\n\n````\n```\n````\n\n---\n\n| a | b |\n| --- | --- |\n| 1 | 2 |",
    ":::columns 2\n:::col\nleft **lane**\n:::\n:::col\nright\n:::\n:::",
    "see [@\\[Draft\\] Plan](note:n_1) and [@Plan](note:n2)",
    "a\n \nb\n\n- a\n\t\nb\n\na\n    b\n\ntrailing   \n\n\\ lead",
    "a ``\nb\n\n```a`b\nx\n```\n\n| a |\n| --- |",
    "\u00A0nbsp\u00A0\n\u2028line\u2029para\n\u200Fדבר\n\u0001\u0002\u007f",
};

// Pieces of the format and of hostile text, spliced into the seeds.
const QStringList tokens = {
    "\n", "\n\n", " ", "\t", "\u00A0", "  ", "\\", "\\\\", "`", "``", "```", "````", "*", "**", "***", "~~", "[", "]",
    "(", ")", "](", "](https://", "](HTTPS://", "](note:", "[@", "#", "# ", "## ", "### ", "- ", "* ", "1. ", "2023. ",
    "> ", "> 💡 ", "> 📌", "---", "|", "| ", " |", "| --- |", ":-:", ":::", ":::col", ":::columns", "[ ] ", "[x] ",
    "- [ ] ", "\r\n", "\r", "\u0000", "\u0001", "\u001f", "\u007f", "\u200D", "\u200F", "\u2028", "\u2029", "\uFEFF",
    "😀", "👩‍💻", "e\u0301", "١.", "１.", "＃", "@", "/", "note:x", "http://", "a", "word"};

// Lone halves of a surrogate pair, which no string literal may hold.
const QString loneHigh(QChar(char16_t(0xD800)));
const QString loneLow(QChar(char16_t(0xDC00)));

QString mutate(QString s, std::mt19937& rng) {
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, std::max(n - 1, 0))(rng); };
    for (int m = 0, count = 1 + pick(8); m < count; ++m) {
        const int at = pick(int(s.size()) + 1);
        switch (pick(6)) {
        case 0: s.insert(at, pick(20) == 0 ? (pick(2) ? loneHigh : loneLow) : tokens[pick(int(tokens.size()))]); break;
        case 1: s.insert(at, tokens[pick(int(tokens.size()))]); break;
        case 2: s.remove(at, 1 + pick(6)); break;
        case 3: {
            const int from = pick(int(s.size()) + 1);
            s.insert(at, s.mid(from, 1 + pick(20)));
            break;
        }
        case 4: s.insert(at, QChar(char16_t(pick(0x3000)))); break;
        case 5: if (at < s.size()) s[at] = QChar(char16_t(pick(128))); break;
        }
    }
    return s;
}

int iterations() {
    const QByteArray env = qgetenv("TAMVO_FUZZ_ITERATIONS");
    bool ok = false;
    const int n = env.toInt(&ok);
    return ok && n > 0 ? n : 20000;
}

TEST(BodyFuzz, EveryBodySettlesAfterOneSave) {
    std::mt19937 rng(20261216u);
    const int n = iterations();
    int failures = 0;
    for (int i = 0; i < n && failures < 5; ++i) {
        const QString body = mutate(seeds[i % seeds.size()], rng);
        const QString failure = fuzz::fixedPointFailure(body);
        if (failure.isEmpty()) continue;
        ++failures;
        ADD_FAILURE() << "iteration " << i << "\n" << failure.toStdString();
    }
    EXPECT_EQ(failures, 0);
}

// A body written elsewhere (the backend, the assistant, another app) loses no letter or digit when
// the editor saves it the first time: a number before a full stop, a heading repeating nothing,
// words in odd places all stay.
TEST(BodyFuzz, TheFirstSaveKeepsEveryLetterAndDigit) {
    std::mt19937 rng(20261217u);
    const int n = iterations();
    int failures = 0;
    for (int i = 0; i < n && failures < 5; ++i) {
        const QString body = mutate(seeds[i % seeds.size()], rng);
        const QString failure = fuzz::lostTextFailure(body);
        if (failure.isEmpty()) continue;
        ++failures;
        ADD_FAILURE() << "iteration " << i << "\n" << failure.toStdString();
    }
    EXPECT_EQ(failures, 0);
    for (const QString& body : {QStringLiteral("2023. was a good year"), QStringLiteral("3. third\n4. fourth"),
                                QStringLiteral("# Plan\n\nbody")})
        EXPECT_EQ(fuzz::lostTextFailure(body), QString()) << body.toStdString();
}

TEST(BodyFuzz, RawBytesAreReadWhateverTheyHold) {
    std::mt19937 rng(7u);
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes(std::uniform_int_distribution<int>(0, 64)(rng), Qt::Uninitialized);
        for (char& b : bytes) b = char(std::uniform_int_distribution<int>(0, 255)(rng));
        const QString asUtf8 = QString::fromUtf8(bytes);
        EXPECT_EQ(fuzz::fixedPointFailure(asUtf8), QString());
        EXPECT_EQ(fuzz::lostTextFailure(asUtf8), QString());
        QString asUtf16(bytes.size() / 2, Qt::Uninitialized);
        std::memcpy(asUtf16.data(), bytes.constData(), std::size_t(asUtf16.size()) * 2);
        EXPECT_EQ(fuzz::fixedPointFailure(asUtf16), QString());
    }
}

}  // namespace body_fuzz_test
}  // namespace tamvo::editor
