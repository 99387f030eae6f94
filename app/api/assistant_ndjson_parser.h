#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <vector>

namespace tamvo {

// Cuts a newline-delimited JSON stream into frames. The caller appends decoded text as it comes;
// between takes the buffer holds at most the unfinished last line.
class AssistantNdjsonParser {
public:
    void append(const QString& text) { _buffer.append(text); }
    const QString& buffer() const { return _buffer; }

    // The complete lines so far, as frames; the unfinished last line stays buffered. A line that
    // is not JSON fails with ApiDecodingError; lines holding anything but an object are skipped.
    std::vector<nlohmann::ordered_json> take() { return _take(false); }
    // Every remaining line, the unterminated last one included; leaves the buffer empty.
    std::vector<nlohmann::ordered_json> flush() { return _take(true); }

private:
    std::vector<nlohmann::ordered_json> _take(bool final);

    QString _buffer;
};

// Strict UTF-8 over a byte stream that may split a character between chunks: the incomplete
// tail of a chunk waits for the next one. Malformed bytes, or a stream ending inside a
// character, fail with ApiDecodingError.
class Utf8ChunkDecoder {
public:
    QString decode(const QByteArray& chunk);
    // Ends the stream; fails when a character was left unfinished.
    void finish() const;

private:
    QByteArray _pending;
};

}  // namespace tamvo
