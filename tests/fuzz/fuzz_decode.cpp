// The block decoder against the byte-at-a-time expander: for any stream,
// and any limit, the same bytes, outcome, input consumed and end-marker flag.
//
// The first byte chooses the limit: 0x80 and above none, otherwise the next
// two bytes give it (0 to 65535, well within what a 4 KiB stream expands
// to); the rest is the stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/bit_reader.h"
#include "container/crc32.h"
#include "container/image_decoder.h"
#include "container/lzss_expand.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int Collect(void* context, const unsigned char* bytes, size_t count) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    out->insert(out->end(), bytes, bytes + count);
    return 1;
}

void Fail(const char* what) {
    std::fprintf(stderr, "the decoders disagree: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    uint64_t limit = data[0] >= 0x80 ? kNoLimit : uint64_t(data[1]) | uint64_t(data[2]) << 8;
    data += 3;
    size -= 3;

    // The old expander, into memory.
    std::FILE* input = OpenMemoryInput(data, size);
    char* oldBytes = nullptr;
    size_t oldSize = 0;
    std::FILE* output = open_memstream(&oldBytes, &oldSize);
    if (!input || !output) {
        std::abort();
    }
    BitReader* reader = CreateBitReader(input);
    ImageOutcome expected;
    if (limit == kNoLimit) {
        ExpandLzss(reader, output);
        expected = ImageOutcome::InputEnded;
    } else {
        ExpansionCheck check;
        check.limit = uint32_t(limit);
        expected = ExpandLzssChecked(reader, output, &check) ? ImageOutcome::InputEnded
                                                             : ImageOutcome::OverLimit;
    }
    if (expected == ImageOutcome::InputEnded &&
        (reader->currentByte >= 0 || reader->mask != 0x80)) {
        expected = ImageOutcome::Finished;
    }
    long consumed = std::ftell(input);
    ReleaseBitReader(reader);
    std::fclose(input);
    std::fclose(output);

    // The new one.
    input = OpenMemoryInput(data, size);
    std::vector<unsigned char> produced;
    OutputSink sink = {&Collect, &produced};
    ImageRun run = DecodeImage(input, limit, &sink);
    std::fclose(input);

    if (run.outcome != expected) {
        Fail("outcome");
    }
    if (run.consumed != uint64_t(consumed)) {
        Fail("bytes consumed");
    }
    if (produced.size() != oldSize || run.produced != oldSize ||
        (oldSize != 0 && std::memcmp(produced.data(), oldBytes, oldSize) != 0)) {
        Fail("output");
    }
    if (run.crc32 != Crc32Update(0, produced.data(), produced.size())) {
        Fail("CRC-32");
    }
    std::free(oldBytes);
    return 0;
}
