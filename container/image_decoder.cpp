#include "container/image_decoder.h"

#include <cstring>

#include "container/crc32.h"
#include "container/lzss_format.h"

namespace {

enum {
    kInputBlockSize = 64 * 1024,
    // A copy moves 8 bytes at a time and may write up to 7 bytes past its
    // end; the buffer's tail takes them.
    kCopySlack = 32,
};

// The bits of the input, most significant first, in a register as wide as
// a pointer: 64 bits on the host, 32 in the 32-bit bootstrapper. Either
// holds a whole token (17 bits at most) after a refill.
typedef uintptr_t BitWord;
constexpr unsigned kWordBits = sizeof(BitWord) * 8;

}  // namespace

// Fixed storage, zero at start: the window's 4096 bytes of history, then the
// block being built for the sink. The stored copy uses the block too.
static unsigned char output[kWindowSize + kOutputBlockSize + kCopySlack];
static unsigned char input[kInputBlockSize];

namespace {

// Hands blocks to the sink, folding them into the CRC.
struct Emitter {
    const OutputSink* sink;
    uint64_t produced;
    uint32_t crc;

    // Gives 1 when `count` bytes at `bytes` (none is fine) went to the sink.
    int Emit(const unsigned char* bytes, size_t count) {
        if (count == 0) {
            return 1;
        }
        crc = Crc32Update(crc, bytes, count);
        if (!sink->write(sink->context, bytes, count)) {
            return 0;
        }
        produced += count;
        return 1;
    }
};

// The input side of a run: a block read with fread, the bit register, and
// what has been read in all.
struct BitSource {
    std::FILE* stream;
    const unsigned char* next;  // first byte of the block not yet in the register
    const unsigned char* end;   // end of the block's bytes
    BitWord bits;               // the next `have` bits at the top; zero below them,
    unsigned have;              // or bits of the byte at `next` where it was half taken
    int ended;                  // the stream gave all it has
    int failed;                 // the stream reported an error
    uint64_t read;              // bytes fread gave in all

    // Moves the block's last few bytes to its start and reads behind them.
    void Refill() {
        size_t keep = size_t(end - next);
        std::memmove(input, next, keep);
        size_t got = std::fread(input + keep, 1, sizeof input - keep, stream);
        read += got;
        next = input;
        end = input + keep + got;
        if (got < sizeof input - keep) {
            ended = 1;
            failed = std::ferror(stream) != 0;
        }
    }

    // Fills the register to at least 17 bits, or with all the input has.
    // Gives 0 when the stream reported an error.
    int Fill() {
        for (;;) {
            if (size_t(end - next) >= sizeof(BitWord)) {
                // A whole word at once. Its bits past the last whole byte
                // taken are those of the byte at `next`, which the next fill
                // reads again at the same place, so or-ing them twice is
                // harmless.
                BitWord word = 0;
                for (unsigned i = 0; i < sizeof(BitWord); ++i) {
                    word = (word << 8) | next[i];
                }
                bits |= word >> have;
                next += (kWordBits - 1 - have) >> 3;
                have |= kWordBits - 8;
                return 1;
            }
            while (have <= kWordBits - 8 && next < end) {
                bits |= BitWord(*next++) << (kWordBits - 8 - have);
                have += 8;
            }
            if (have >= 17 || ended) {
                return !failed;
            }
            Refill();
        }
    }

    // The input bytes the run has taken: those read but the untouched ones
    // in the block and the whole bytes still in the register.
    uint64_t Consumed() const { return read - uint64_t(end - next) - have / 8; }
};

}  // namespace

namespace {

// The output side of an expansion: the block being built behind the window's
// history, and where it must stop.
struct OutputBlock {
    Emitter emitter;
    uint64_t limit;
    unsigned char* out;   // where the next byte goes
    unsigned char* stop;  // the block's end, or the limit when that is nearer
    // The window position of the byte at output + k is (k + phase) & mask.
    size_t phase;

    static unsigned char* Start() { return output + kWindowSize; }

    // Sets where the current block must stop.
    void SetStop() {
        uint64_t room = limit - emitter.produced;
        stop =
            room < uint64_t(kOutputBlockSize) ? Start() + size_t(room) : Start() + kOutputBlockSize;
    }

    // Hands the block to the sink and starts the next one, its last 4096
    // bytes kept as the new one's history. Gives Finished when `count` more
    // bytes then fit, OverLimit when the limit does not allow them, or
    // WriteFailed.
    ImageOutcome Next(unsigned count) {
        size_t length = size_t(out - Start());
        if (!emitter.Emit(Start(), length)) {
            return ImageOutcome::WriteFailed;
        }
        std::memmove(output, out - kWindowSize, kWindowSize);
        phase += length;
        out = Start();
        SetStop();
        return out + count > stop ? ImageOutcome::OverLimit : ImageOutcome::Finished;
    }
};

}  // namespace

ImageRun DecodeImage(std::FILE* stream, uint64_t limit, const OutputSink* sink) {
    std::memset(output, 0, kWindowSize);
    BitSource in = {stream, input, input, 0, 0, 0, 0, 0};
    // The first byte produced lands at window position 1.
    OutputBlock block = {{sink, 0, 0}, limit, OutputBlock::Start(), nullptr, 1};
    block.SetStop();
    ImageOutcome outcome;
    for (;;) {
        if (in.have < 17 && !in.Fill()) {
            outcome = ImageOutcome::ReadFailed;
            break;
        }
        // Fewer than 17 bits only once the input has ended: a field that
        // runs out reads as 0 as a whole, and the next flag and index do.
        if (in.bits >> (kWordBits - 1)) {
            unsigned char byte = 0;
            if (in.have >= 9) {
                byte = (unsigned char)(in.bits >> (kWordBits - 9));
                in.bits <<= 9;
                in.have -= 9;
            } else {
                in.bits = 0;
                in.have = 0;
            }
            if (block.out >= block.stop && (outcome = block.Next(1)) != ImageOutcome::Finished) {
                break;
            }
            *block.out++ = byte;
            continue;
        }
        if (in.have < 13) {
            in.bits = 0;
            in.have = 0;
            outcome = ImageOutcome::InputEnded;
            break;
        }
        unsigned index = unsigned(in.bits >> (kWordBits - 13)) & kWindowMask;
        if (index == 0) {
            in.bits <<= 13;
            in.have -= 13;
            outcome = ImageOutcome::Finished;
            break;
        }
        unsigned count = kMinMatch;
        if (in.have >= 17) {
            count += unsigned(in.bits >> (kWordBits - 17)) & 15;
            in.bits <<= 17;
            in.have -= 17;
        } else {
            in.bits = 0;
            in.have = 0;
        }
        // How far back the copy starts, 1 to 4096: a copy at the current
        // position takes the byte stored 4096 positions earlier. The history
        // in front of the block makes every such byte readable, zero where
        // none was written yet.
        size_t back = ((size_t(block.out - output) + block.phase - index - 1) & kWindowMask) + 1;
        if (block.out + count > block.stop &&
            (outcome = block.Next(count)) != ImageOutcome::Finished) {
            break;
        }
        unsigned char* out = block.out;
        const unsigned char* from = out - back;
        if (back >= 8) {
            // Each 8-byte move reads only bytes stored before it.
            for (unsigned i = 0; i < count; i += 8) {
                std::memcpy(out + i, from + i, 8);
            }
        } else {
            // Closer than 8: the copy repeats its own output.
            for (unsigned i = 0; i < count; ++i) {
                out[i] = from[i];
            }
        }
        block.out = out + count;
    }
    if (outcome != ImageOutcome::ReadFailed && outcome != ImageOutcome::WriteFailed &&
        !block.emitter.Emit(OutputBlock::Start(), size_t(block.out - OutputBlock::Start()))) {
        outcome = ImageOutcome::WriteFailed;
    }
    return ImageRun{outcome, block.emitter.produced, block.emitter.crc, in.Consumed()};
}

ImageRun CopyStoredImage(std::FILE* stream, uint64_t length, const OutputSink* sink) {
    Emitter emitter = {sink, 0, 0};
    uint64_t read = 0;
    ImageOutcome outcome = ImageOutcome::Finished;
    while (read < length) {
        size_t want = length - read < uint64_t(kOutputBlockSize) ? size_t(length - read)
                                                                 : size_t(kOutputBlockSize);
        size_t got = std::fread(output, 1, want, stream);
        read += got;
        if (got < want && std::ferror(stream)) {
            outcome = ImageOutcome::ReadFailed;
            break;
        }
        if (!emitter.Emit(output, got)) {
            outcome = ImageOutcome::WriteFailed;
            break;
        }
        if (got < want) {
            outcome = ImageOutcome::InputEnded;
            break;
        }
    }
    return ImageRun{outcome, emitter.produced, emitter.crc, read};
}
