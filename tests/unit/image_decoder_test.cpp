// The block decoder against the byte-at-a-time expander it replaces: the
// same bytes, outcome, input consumed and end-marker flag for every stream,
// whole, cut, damaged and limited; the sink's failures; the stored copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "container/bit_reader.h"
#include "container/crc32.h"
#include "container/image_decoder.h"
#include "container/lzss_expand.h"
#include "tests/unit/test_support.h"

#ifndef KIV_SOURCE_DIR
#define KIV_SOURCE_DIR "."
#endif

namespace {

// Collects what the decoder hands over; refuses the call numbered `failAt`
// (1 for the first) and, to show that the run ended there, every later one.
struct CollectingSink {
    Bytes bytes;
    int calls = 0;
    int failAt = 0;
    size_t largest = 0;
    size_t smallest = ~size_t(0);

    static int Write(void* context, const unsigned char* data, size_t count) {
        CollectingSink* self = static_cast<CollectingSink*>(context);
        ++self->calls;
        self->largest = std::max(self->largest, count);
        self->smallest = std::min(self->smallest, count);
        if (self->failAt != 0 && self->calls >= self->failAt) {
            return 0;
        }
        self->bytes.insert(self->bytes.end(), data, data + count);
        return 1;
    }
    OutputSink Sink() { return OutputSink{&CollectingSink::Write, this}; }
};

// What one decoder made of a stream.
struct Result {
    ImageOutcome outcome;
    Bytes output;
    uint64_t consumed;
    uint32_t crc32;
};

// The byte-at-a-time expander, and what the tool reads from its bit reader:
// the input's position afterwards and whether the last fetch found a byte.
Result Oracle(const std::string& path, uint64_t limit) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::string outPath = path + ".oracle";
    std::FILE* out = std::fopen(outPath.c_str(), "wb");
    BitReader* reader = CreateBitReader(in);
    Result result;
    if (limit == kNoLimit) {
        ExpandLzss(reader, out);
        bool marker = reader->currentByte >= 0 || reader->mask != 0x80;
        result.outcome = marker ? ImageOutcome::Finished : ImageOutcome::InputEnded;
    } else {
        ExpansionCheck check;
        check.limit = uint32_t(limit);
        int within = ExpandLzssChecked(reader, out, &check);
        bool marker = reader->currentByte >= 0 || reader->mask != 0x80;
        result.outcome = !within  ? ImageOutcome::OverLimit
                         : marker ? ImageOutcome::Finished
                                  : ImageOutcome::InputEnded;
    }
    result.consumed = uint64_t(std::ftell(in));
    ReleaseBitReader(reader);
    std::fclose(in);
    std::fclose(out);
    result.output = ReadWholeFile(outPath);
    result.crc32 = Crc32Update(0, result.output.data(), result.output.size());
    return result;
}

Result Decode(const std::string& path, uint64_t limit, CollectingSink* sink) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    OutputSink output = sink->Sink();
    ImageRun run = DecodeImage(in, limit, &output);
    std::fclose(in);
    EXPECT_EQ(run.produced, sink->bytes.size());
    return Result{run.outcome, sink->bytes, run.consumed, run.crc32};
}

// Both decoders on one stream: everything they report must agree.
void ExpectSameAsOracle(const ScratchDir& dir, const Bytes& stream, uint64_t limit,
                        const std::string& what) {
    std::string path = dir.File("stream");
    WriteWholeFile(path, stream);
    Result expected = Oracle(path, limit);
    CollectingSink sink;
    Result actual = Decode(path, limit, &sink);
    EXPECT_EQ(int(actual.outcome), int(expected.outcome)) << what;
    EXPECT_EQ(actual.consumed, expected.consumed) << what;
    EXPECT_EQ(actual.crc32, expected.crc32) << what;
    ASSERT_EQ(actual.output.size(), expected.output.size()) << what;
    EXPECT_TRUE(actual.output == expected.output) << what;
    if (sink.calls > 0) {
        EXPECT_LE(sink.largest, size_t(kOutputBlockSize)) << what;
        EXPECT_GT(sink.smallest, 0u) << what;
    }
}

Bytes RandomBytes(size_t size, std::mt19937* random) {
    Bytes bytes(size);
    for (unsigned char& b : bytes) {
        b = (unsigned char)(*random)();
    }
    return bytes;
}

// Tokens drawn at random: literals, and copies of every length from every
// index, near and far; long enough to fill several output blocks.
Bytes RandomTokenStream(size_t tokens, std::mt19937* random, bool endMarker = true) {
    StreamWriter w;
    for (size_t i = 0; i < tokens; ++i) {
        unsigned r = (*random)();
        if (r % 4 == 0) {
            w.Literal((unsigned char)(r >> 8));
        } else {
            w.Match(1 + (r >> 8) % 4095, 2 + (r >> 20) % 16);
        }
    }
    if (endMarker) {
        w.End();
    }
    return w.Finish();
}

// --- The same as the old expander ---------------------------------------------

TEST(DecodeImage, FormatExamplesAndWindowEdges) {
    // Copy at `index` of `length` after `before` literals: wrapping past 4095,
    // at the current position, close behind it, and from bytes never written.
    auto afterLiterals = [](size_t before, unsigned index, unsigned length) {
        StreamWriter w;
        w.Literals(Pattern(before, 7));
        return w.Match(index, length).End().Finish();
    };
    struct Case {
        const char* what;
        Bytes stream;
    };
    std::vector<Case> cases = {
        {"empty input", {}},
        {"end marker only", {0x00, 0x00}},
        {"copy of its own output", {0xB0, 0xD8, 0x80, 0x02, 0x80, 0x00}},
        {"eighteen a", {0xB0, 0x80, 0x07, 0xC0, 0x00}},
        {"absolute index", {0xB0, 0xD8, 0xAC, 0x76, 0x40, 0x00, 0x80, 0x00, 0x00}},
        {"unwritten window bytes", {0x03, 0x20, 0x00, 0x00}},
        {"copy at the current position", {0xBC, 0x00, 0x08, 0x40, 0x00}},
        {"cut in a length field", {0xB0, 0x80, 0x04}},
        {"cut in a window index", {0xB0, 0xBF}},
        {"cut in a literal", {0xFF}},
        {"wrap from 4095 to 0", afterLiterals(4094, 4090, 17)},
        {"copy over index 0", afterLiterals(5000, 4095, 17)},
        {"at the current position after a wrap", afterLiterals(4200, (4200 + 1) % 4096, 17)},
        {"one behind", afterLiterals(100, 100, 17)},
        {"seven behind", afterLiterals(100, 94, 17)},
        {"eight behind", afterLiterals(100, 93, 17)},
        {"unwritten bytes ahead", afterLiterals(10, 4000, 17)},
        {"partly unwritten", afterLiterals(10, 4090, 17)},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        ExpectSameAsOracle(dir, c.stream, kNoLimit, c.what);
    }
}

TEST(DecodeImage, FuzzCorpus) {
    ScratchDir dir;
    std::filesystem::path corpus =
        std::filesystem::path(KIV_SOURCE_DIR) / "tests/fuzz/corpus/expand";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        Bytes stream = ReadWholeFile(entry.path().string());
        ExpectSameAsOracle(dir, stream, kNoLimit, entry.path().filename().string());
        ++seen;
    }
    EXPECT_GT(seen, 0) << corpus;
}

TEST(DecodeImage, EveryCutOfASmallStream) {
    // A stream with every kind of token, cut after each of its bytes; and the
    // same bytes with each bit flipped in turn (a damaged stream).
    std::mt19937 random(21);
    StreamWriter w;
    w.Literals({'k', 'i', 'v'}).Match(1, 17).Match(3, 2).Literal(0xFF).Match(4095, 9);
    w.Match(20, 5).Literal(0).Match(2, 16).End();
    Bytes whole = Concat({w.Finish(), RandomTokenStream(40, &random)});
    ScratchDir dir;
    for (size_t length = 0; length <= whole.size(); ++length) {
        Bytes cut(whole.begin(), whole.begin() + length);
        ExpectSameAsOracle(dir, cut, kNoLimit, "cut at " + std::to_string(length));
    }
    for (size_t bit = 0; bit < 8 * 24; ++bit) {
        Bytes damaged = whole;
        damaged[bit / 8] ^= (unsigned char)(0x80 >> (bit % 8));
        ExpectSameAsOracle(dir, damaged, kNoLimit, "bit " + std::to_string(bit) + " flipped");
    }
}

TEST(DecodeImage, RandomStreamsAcrossBlocks) {
    std::mt19937 random(2126);
    ScratchDir dir;
    // Raw random bytes read as a stream, of sizes around the input block.
    for (size_t size : {1, 7, 8, 9, 4096, 65535, 65536, 65537, 200000}) {
        ExpectSameAsOracle(dir, RandomBytes(size, &random), kNoLimit,
                           "random bytes " + std::to_string(size));
    }
    // Token streams whose output fills several blocks, ended and cut.
    for (int i = 0; i < 3; ++i) {
        Bytes stream = RandomTokenStream(90000, &random, i != 1);
        ExpectSameAsOracle(dir, stream, kNoLimit, "tokens " + std::to_string(i));
        Bytes cut(stream.begin(), stream.begin() + stream.size() * (i + 1) / 5);
        ExpectSameAsOracle(dir, cut, kNoLimit, "tokens cut " + std::to_string(i));
    }
}

TEST(DecodeImage, LimitStopsBeforeTheToken) {
    std::mt19937 random(7);
    Bytes stream = RandomTokenStream(90000, &random);
    ScratchDir dir;
    std::string path = dir.File("whole");
    WriteWholeFile(path, stream);
    uint64_t full = Oracle(path, kNoLimit).output.size();
    ASSERT_GT(full, 2u * kOutputBlockSize + 100);
    // Around the block ends, inside tokens and between them, and the whole.
    for (uint64_t limit :
         {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(100), uint64_t(kOutputBlockSize) - 1,
          uint64_t(kOutputBlockSize), uint64_t(kOutputBlockSize) + 1,
          uint64_t(kOutputBlockSize) + 9, 2 * uint64_t(kOutputBlockSize), full - 1, full, full + 1,
          uint64_t(0xFFFFFFFFu)}) {
        ExpectSameAsOracle(dir, stream, limit, "limit " + std::to_string(limit));
    }
}

// --- Failures ---------------------------------------------------------------

TEST(DecodeImage, ARefusedBlockEndsTheRunAtOnce) {
    std::mt19937 random(3);
    Bytes stream = RandomTokenStream(90000, &random);
    ScratchDir dir;
    std::string path = dir.File("stream");
    WriteWholeFile(path, stream);
    Bytes full = Oracle(path, kNoLimit).output;
    size_t blocks = (full.size() + kOutputBlockSize - 1) / kOutputBlockSize;
    ASSERT_GE(blocks, 3u);
    for (int failAt : {1, 2, int(blocks)}) {
        CollectingSink sink;
        sink.failAt = failAt;
        Result result = Decode(path, kNoLimit, &sink);
        EXPECT_EQ(int(result.outcome), int(ImageOutcome::WriteFailed)) << failAt;
        EXPECT_EQ(sink.calls, failAt) << "called again after a refusal";
        // What was accepted is exactly the start of the output.
        ASSERT_LE(sink.bytes.size(), full.size());
        EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), full.begin())) << failAt;
    }
}

// The C library's own read error: reading a stream opened only for writing.
// msvcrt answers that with the end of the file, not an error, so only the
// host build can make one this way.
#if !defined(_WIN32)
TEST(DecodeImage, AReadErrorIsNoCutStream) {
    // A stream that cannot be read reports an error, not an empty image.
    ScratchDir dir;
    std::FILE* unreadable = std::fopen(dir.File("write-only").c_str(), "wb");
    ASSERT_NE(unreadable, nullptr);
    CollectingSink sink;
    OutputSink output = sink.Sink();
    ImageRun run = DecodeImage(unreadable, kNoLimit, &output);
    std::fclose(unreadable);
    EXPECT_EQ(int(run.outcome), int(ImageOutcome::ReadFailed));
    EXPECT_EQ(sink.calls, 0);
}
#endif

// --- The stored copy ----------------------------------------------------------

TEST(CopyStoredImage, CopiesInBlocksWithTheCrc) {
    std::mt19937 random(11);
    Bytes image = RandomBytes(3 * kOutputBlockSize + 123, &random);
    Bytes trailing = {1, 2, 3};
    ScratchDir dir;
    std::string path = dir.File("image");
    WriteWholeFile(path, Concat({image, trailing}));
    struct Case {
        uint64_t length;
        int failAt;
        ImageOutcome outcome;
        size_t accepted;
    };
    const size_t whole = image.size();
    for (const Case& c : {
             Case{0, 0, ImageOutcome::Finished, 0},
             Case{whole, 0, ImageOutcome::Finished, whole},
             Case{kOutputBlockSize, 0, ImageOutcome::Finished, size_t(kOutputBlockSize)},
             Case{whole + 3 + 10, 0, ImageOutcome::InputEnded, whole + 3},  // the file is short
             Case{whole, 1, ImageOutcome::WriteFailed, 0},
             Case{whole, 2, ImageOutcome::WriteFailed, size_t(kOutputBlockSize)},
             Case{whole, 4, ImageOutcome::WriteFailed, 3 * size_t(kOutputBlockSize)},
         }) {
        std::string what = std::to_string(c.length) + " fail at " + std::to_string(c.failAt);
        std::FILE* in = std::fopen(path.c_str(), "rb");
        CollectingSink sink;
        sink.failAt = c.failAt;
        OutputSink output = sink.Sink();
        ImageRun run = CopyStoredImage(in, c.length, &output);
        std::fclose(in);
        EXPECT_EQ(int(run.outcome), int(c.outcome)) << what;
        EXPECT_EQ(run.produced, c.accepted) << what;
        ASSERT_EQ(sink.bytes.size(), c.accepted) << what;
        Bytes source = Concat({image, trailing});
        EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), source.begin())) << what;
        if (c.failAt == 0) {
            EXPECT_EQ(run.crc32, Crc32Update(0, sink.bytes.data(), sink.bytes.size())) << what;
        }
        if (sink.calls > 0) {
            EXPECT_LE(sink.largest, size_t(kOutputBlockSize)) << what;
        }
    }
}

}  // namespace
