// Deterministic fuzzing of the decoders: mutated and truncated valid encodings plus random bytes.
// Every input must either decode or throw CodecError, and whatever decodes must re-encode to bytes
// that decode to the same value.

#include "engine/encodable_value.h"
#include "engine/message_codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace uiengine;

namespace test_codec_fuzz {

std::vector<QByteArray> seedCorpus() {
    const EncodableValue rich(EncodableMap{
        {"viewId", 1},
        {"big", std::numeric_limits<int64_t>::min()},
        {"ratio", 0.25},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"name", QStringLiteral("Grüße 🎉")},
        {"blob", QByteArray("\x00\x01\xff", 3)},
        {"i32", Int32List{1, -2, 3}},
        {"i64", Int64List{std::numeric_limits<int64_t>::max()}},
        {"f64", Float64List{1.5, -0.0}},
        {"list", EncodableList{nullptr, true, false, EncodableList{EncodableMap{{"deep", 3.0}}}}},
    });
    std::vector<QByteArray> corpus;
    corpus.push_back(StandardMessageCodec::encode(rich));
    corpus.push_back(StandardMessageCodec::encode(EncodableValue(EncodableList{1, "two", 3.0})));
    corpus.push_back(StandardMessageCodec::encode(EncodableValue(QStringLiteral("日本語"))));
    corpus.push_back(StandardMethodCodec::encodeMethodCall({QStringLiteral("setFrame"), rich}));
    corpus.push_back(StandardMethodCodec::encodeResponse(MethodResponse::success(rich)));
    corpus.push_back(StandardMethodCodec::encodeResponse(
        MethodResponse::error(QStringLiteral("E"), QStringLiteral("m"), EncodableValue(EncodableMap{{"d", 1}}))));
    corpus.push_back(StandardMethodCodec::encodeResponse(MethodResponse::notImplemented()));
    return corpus;
}

QByteArray mutate(const QByteArray& input, std::mt19937_64& random) {
    QByteArray out = input;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const qsizetype size = out.size();
        const auto at = [&] { return size == 0 ? 0 : static_cast<qsizetype>(random() % static_cast<uint64_t>(size)); };
        switch (random() % 7) {
        case 0:  // flip one bit
            if (size) {
                const qsizetype i = at();
                out[i] = static_cast<char>(out[i] ^ (1 << (random() % 8)));
            }
            break;
        case 1:  // replace a byte, favouring interesting values
        {
            static const uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x0B, 0x0C, 0x06, 0xC3, 0xED};
            if (size) out[at()] = static_cast<char>(random() % 2 ? interesting[random() % sizeof interesting] : random());
            break;
        }
        case 2:  // truncate
            out.truncate(at());
            break;
        case 3:  // insert random bytes
            out.insert(at(), QByteArray(1 + static_cast<int>(random() % 8), static_cast<char>(random())));
            break;
        case 4:  // delete a run
            if (size) out.remove(at(), 1 + static_cast<qsizetype>(random() % 8));
            break;
        case 5:  // duplicate a chunk (repeats containers and keys)
            if (size) {
                const qsizetype from = at();
                out.insert(at(), out.mid(from, 1 + static_cast<qsizetype>(random() % 16)));
            }
            break;
        case 6:  // a long varint
            out.insert(at(), QByteArray(static_cast<int>(random() % 12), static_cast<char>(0xFF)));
            break;
        }
    }
    return out;
}

struct Outcome {
    int decoded = 0;
    int refused = 0;
};

// Runs one decoder on `bytes`; decoded values must survive a second trip unchanged.
template <typename Decode, typename Reencode>
void check(const QByteArray& bytes, Decode decode, Reencode reencode, Outcome& outcome) {
    try {
        const auto first = decode(bytes);
        ++outcome.decoded;
        const QByteArray again = reencode(first);
        const auto second = decode(again);
        if (reencode(second) != again) ADD_FAILURE() << "unstable re-encoding of " << bytes.toHex().toStdString();
    } catch (const CodecError&) {
        ++outcome.refused;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception " << e.what() << " for " << bytes.toHex().toStdString();
    }
}

void checkAllDecoders(const QByteArray& bytes, Outcome& values, Outcome& calls, Outcome& responses) {
    check(
        bytes, [](const QByteArray& b) { return StandardMessageCodec::decode(b); },
        [](const EncodableValue& v) { return StandardMessageCodec::encode(v); }, values);
    check(
        bytes, [](const QByteArray& b) { return StandardMethodCodec::decodeMethodCall(b); },
        [](const MethodCall& c) { return StandardMethodCodec::encodeMethodCall(c); }, calls);
    check(
        bytes, [](const QByteArray& b) { return StandardMethodCodec::decodeResponse(b); },
        [](const MethodResponse& r) { return StandardMethodCodec::encodeResponse(r); }, responses);
}

}  // namespace
using namespace test_codec_fuzz;

TEST(CodecFuzz, MutatedEncodingsDecodeOrFailCleanly) {
    std::mt19937_64 random(0x7a3d0c0dec);
    const std::vector<QByteArray> corpus = seedCorpus();
    Outcome values, calls, responses;
    for (int i = 0; i < 60000; ++i) {
        const QByteArray& seed = corpus[static_cast<size_t>(i) % corpus.size()];
        checkAllDecoders(mutate(seed, random), values, calls, responses);
    }
    // Both paths must be exercised, or the mutations are too mild or too wild to mean anything.
    EXPECT_GT(values.decoded, 100);
    EXPECT_GT(values.refused, 1000);
    EXPECT_GT(calls.decoded, 100);
    EXPECT_GT(responses.decoded, 100);
}

TEST(CodecFuzz, RandomBytesDecodeOrFailCleanly) {
    std::mt19937_64 random(20261214);
    Outcome values, calls, responses;
    for (int i = 0; i < 60000; ++i) {
        QByteArray bytes(static_cast<qsizetype>(random() % 64), Qt::Uninitialized);
        for (char& c : bytes) c = static_cast<char>(random());
        checkAllDecoders(bytes, values, calls, responses);
    }
    EXPECT_GT(values.refused, 1000);
    EXPECT_GT(values.decoded, 0);
}
