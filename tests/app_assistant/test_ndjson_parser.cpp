// The NDJSON reader: lines and frames, and a byte stream cut anywhere.

#include "api/assistant_ndjson_parser.h"
#include "api/tamvo_client_exception.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamvo {
namespace test_ndjson_parser {

using Json = nlohmann::ordered_json;
using Frames = std::vector<Json>;

// A stream with multi-byte characters, CR LF line ends, blank lines, a non-object line and a
// last line without a line feed.
const QByteArray kStream =
    "{\"type\":\"assistant\",\"text\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}\r\n"
    "\n"
    "   \r\n"
    "[1,2,3]\n"
    "{\"type\":\"run\",\"runId\":\"r-\xe2\x82\xac\"}\n"
    "42\n"
    "{\"type\":\"done\",\"sessionId\":\"s1\",\"confirmation\":\"\xd0\x93\xd0\xbe\xd1\x82\xd0\xbe\xd0\xb2\xd0\xbe\"}";

Frames expectedFrames() {
    return {Json::parse("{\"type\":\"assistant\",\"text\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}"),
            Json::parse("{\"type\":\"run\",\"runId\":\"r-\xe2\x82\xac\"}"),
            Json::parse("{\"type\":\"done\",\"sessionId\":\"s1\",\"confirmation\":\"\xd0\x93\xd0\xbe\xd1\x82\xd0\xbe\xd0\xb2\xd0\xbe\"}")};
}

// Feeds `chunks` through the UTF-8 decoder and the parser as a reader would, then ends the stream.
Frames readChunks(const QList<QByteArray>& chunks) {
    Utf8ChunkDecoder utf8;
    AssistantNdjsonParser parser;
    Frames frames;
    for (const QByteArray& chunk : chunks) {
        parser.append(utf8.decode(chunk));
        for (Json& frame : parser.take()) frames.push_back(std::move(frame));
    }
    utf8.finish();
    for (Json& frame : parser.flush()) frames.push_back(std::move(frame));
    EXPECT_TRUE(parser.buffer().isEmpty());
    return frames;
}

TEST(AssistantNdjsonParser, SameFramesWhereverTheStreamIsSplitInTwo) {
    ASSERT_EQ(readChunks({kStream}), expectedFrames());
    for (qsizetype cut = 0; cut <= kStream.size(); ++cut) {
        EXPECT_EQ(readChunks({kStream.left(cut), kStream.mid(cut)}), expectedFrames()) << "cut at byte " << cut;
    }
}

TEST(AssistantNdjsonParser, SameFramesWhenEveryByteArrivesAlone) {
    QList<QByteArray> bytes;
    for (const char c : kStream) bytes.append(QByteArray(1, c));
    EXPECT_EQ(readChunks(bytes), expectedFrames());
}

TEST(AssistantNdjsonParser, SameFramesForEveryThreeWaySplit) {
    for (qsizetype first = 0; first <= kStream.size(); first += 3) {
        for (qsizetype second = first; second <= kStream.size(); ++second) {
            const Frames frames =
                readChunks({kStream.left(first), kStream.mid(first, second - first), kStream.mid(second)});
            ASSERT_EQ(frames, expectedFrames()) << "cuts at " << first << " and " << second;
        }
    }
}

TEST(AssistantNdjsonParser, KeepsOnlyTheUnfinishedLineBetweenTakes) {
    AssistantNdjsonParser parser;
    parser.append(QStringLiteral("{\"a\":1}\n{\"b\":"));
    const Frames first = parser.take();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], Json::parse(R"({"a":1})"));
    EXPECT_EQ(parser.buffer(), QStringLiteral("{\"b\":"));

    parser.append(QStringLiteral("2}\n"));
    const Frames second = parser.take();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], Json::parse(R"({"b":2})"));
    EXPECT_TRUE(parser.buffer().isEmpty());
    EXPECT_TRUE(parser.take().empty());
    EXPECT_TRUE(parser.flush().empty());
}

TEST(AssistantNdjsonParser, FlushDeliversTheLastLineWithoutALineFeed) {
    AssistantNdjsonParser parser;
    parser.append(QStringLiteral("{\"type\":\"done\"}"));
    EXPECT_TRUE(parser.take().empty());
    const Frames frames = parser.flush();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Json::parse(R"({"type":"done"})"));
    EXPECT_TRUE(parser.buffer().isEmpty());
}

TEST(AssistantNdjsonParser, ALineThatIsNotJsonFails) {
    AssistantNdjsonParser parser;
    parser.append(QStringLiteral("{\"type\":\"run\"}\n{not json}\n"));
    EXPECT_THROW(parser.take(), ApiDecodingError);
}

TEST(AssistantNdjsonParser, AnUnfinishedBadLineFailsOnlyAtTheEnd) {
    AssistantNdjsonParser parser;
    parser.append(QStringLiteral("{\"type\":"));
    EXPECT_TRUE(parser.take().empty());
    EXPECT_THROW(parser.flush(), ApiDecodingError);
}

struct BadUtf8 {
    const char* name;
    QByteArray bytes;
};

TEST(Utf8ChunkDecoder, MalformedBytesFail) {
    const BadUtf8 cases[] = {
        {"stray continuation byte", "{\"a\":\"\x80\"}\n"},
        {"overlong encoding", "{\"a\":\"\xc0\xaf\"}\n"},
        {"invalid lead byte", "{\"a\":\"\xff\"}\n"},
        {"lead byte followed by ASCII", "{\"a\":\"\xe2(\xa1\"}\n"},
    };
    for (const BadUtf8& c : cases) {
        Utf8ChunkDecoder utf8;
        EXPECT_THROW(utf8.decode(c.bytes), ApiDecodingError) << c.name;
    }
}

TEST(Utf8ChunkDecoder, AStreamEndingInsideACharacterFails) {
    Utf8ChunkDecoder utf8;
    EXPECT_EQ(utf8.decode("ok \xe2\x82"), QStringLiteral("ok "));
    EXPECT_THROW(utf8.finish(), ApiDecodingError);
}

TEST(Utf8ChunkDecoder, JoinsACharacterSplitAcrossChunks) {
    Utf8ChunkDecoder utf8;
    EXPECT_EQ(utf8.decode("\xf0\x9f"), QString());
    EXPECT_EQ(utf8.decode("\x98"), QString());
    EXPECT_EQ(utf8.decode("\x80!"), QString::fromUtf8("\xf0\x9f\x98\x80!"));
    EXPECT_NO_THROW(utf8.finish());
}

TEST(AssistantNdjsonParser, ADeeplyNestedLineFailsClearly) {
    AssistantNdjsonParser parser;
    parser.append(QString::fromLatin1(QByteArray(100000, '[') + QByteArray(100000, ']') + "\n"));
    try {
        parser.take();
        FAIL() << "expected a failure";
    } catch (const ApiDecodingError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("nests"))) << e.what();
    }
}

}  // namespace
}  // namespace tamvo
