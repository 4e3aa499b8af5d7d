#include "container/image_decoder.h"

#include <cstring>

#include "common/always_inline.h"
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

// The word at `p`, its first byte the most significant. One load where the
// processor's order is the other way round: the bootstrapper, built for
// size, would otherwise load the bytes one at a time in a loop.
KIV_ALWAYS_INLINE BitWord LoadWord(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    BitWord word;
    std::memcpy(&word, p, sizeof word);
    return sizeof word == 8 ? BitWord(__builtin_bswap64(word))
                            : BitWord(__builtin_bswap32(uint32_t(word)));
#else
    BitWord word = 0;
    for (unsigned i = 0; i < sizeof(BitWord); ++i) {
        word = (word << 8) | p[i];
    }
    return word;
#endif
}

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
                BitWord word = LoadWord(next);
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

// The most one fill of the register can produce: its at most kWordBits - 1
// bits hold fewer than four copies (17 bits for 17 bytes) and a few literals
// (9 bits for 1 byte), 52 bytes at most in 64 bits.
constexpr size_t kFillOutput = 4 * kMaxMatch;
static_assert(4 * kMatchBits > 64, "four copies fit in no fill");

// Copies `count` bytes (2 to 17) from `back` bytes behind `out` (1 to 4096)
// to `out`, byte by byte in effect: a copy that overlaps its own output
// repeats it. It may write up to 7 bytes past the copy's end. Always inlined:
// the bootstrapper is built for size, and a call per copy, with the 24 bytes
// moved through the stack by string instructions, halved its rate.
static KIV_ALWAYS_INLINE void CopyMatch(unsigned char* out, size_t back, unsigned count) {
    const unsigned char* from = out - back;
    if (sizeof(BitWord) == 8 && back >= 24) {
        // All loads before any store: the source lies wholly behind the
        // 24 bytes written, and the processor need not wait for a store of
        // this copy to read the next part. A 32-bit processor has too few
        // registers for that and takes the moves below.
        uint64_t a, b, c;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + 8, 8);
        std::memcpy(&c, from + 16, 8);
        std::memcpy(out, &a, 8);
        std::memcpy(out + 8, &b, 8);
        std::memcpy(out + 16, &c, 8);
    } else if (back >= 8) {
        // Each 8-byte move reads only bytes stored before it. Three always,
        // whatever the count: a fixed sequence costs less than a loop whose
        // end the processor cannot foresee.
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
        std::memcpy(out + 16, from + 16, 8);
    } else {
        for (unsigned i = 0; i < count; ++i) {
            out[i] = from[i];
        }
    }
}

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
    // The hot state lives in locals: the output is written through a byte
    // pointer, which may alias any object whose address escapes, so the
    // structures are only written back around the calls that need them.
    BitWord bits = 0;
    unsigned have = 0;
    const unsigned char* next = in.next;
    const unsigned char* end = in.end;
    unsigned char* out = block.out;
    unsigned char* stop = block.stop;
    // The byte at `out` goes to window position (out - origin + 1) & mask:
    // OutputBlock::phase, in a form kept in a register.
    uintptr_t origin = uintptr_t(output) - block.phase + 1;
    ImageOutcome outcome;
    for (;;) {
        // The fast lane: while a whole word of input and room for what one
        // fill can produce are there, take tokens while the register holds
        // a whole one, with no check of the room; the careful step below
        // does the rest.
        while (size_t(end - next) >= sizeof(BitWord) && size_t(stop - out) >= kFillOutput) {
            BitWord word = LoadWord(next);
            bits |= word >> have;
            next += (kWordBits - 1 - have) >> 3;
            have |= kWordBits - 8;
            while (have >= kMatchBits) {
                if (bits >> (kWordBits - 1)) {
                    // Literals come in runs (data that does not compress is
                    // all literals): three at once when the next two are
                    // literals too, else one or two, chosen without a branch
                    // (in program files the choice is a coin toss that the
                    // processor would often guess wrong). The second byte is
                    // stored either way; a token after a single literal
                    // overwrites it, and the room checked for the fill holds it.
                    out[0] = (unsigned char)(bits >> (kWordBits - 9));
                    out[1] = (unsigned char)(bits >> (kWordBits - 18));
                    const BitWord three = (BitWord(1) << (kWordBits - 1)) |
                                          (BitWord(1) << (kWordBits - 10)) |
                                          (BitWord(1) << (kWordBits - 19));
                    if (have >= 3 * kLiteralBits && (bits & three) == three) {
                        out[2] = (unsigned char)(bits >> (kWordBits - 27));
                        out += 3;
                        bits <<= 27;
                        have -= 27;
                        continue;
                    }
                    unsigned two =
                        unsigned(have >= 2 * kLiteralBits) & unsigned(bits >> (kWordBits - 10));
                    out += 1 + two;
                    bits <<= 9 + 9 * two;
                    have -= 9 + 9 * two;
                    continue;
                }
                unsigned index = unsigned(bits >> (kWordBits - 13)) & kWindowMask;
                if (index == 0) {
                    bits <<= 13;
                    have -= 13;
                    outcome = ImageOutcome::Finished;
                    goto done;
                }
                unsigned count = (unsigned(bits >> (kWordBits - 17)) & 15) + kMinMatch;
                bits <<= 17;
                have -= 17;
                size_t back = ((uintptr_t(out) - origin - index) & kWindowMask) + 1;
                CopyMatch(out, back, count);
                out += count;
            }
        }
        if (have < 17) {
            if (size_t(end - next) >= sizeof(BitWord)) {
                // A whole word at once; see BitSource::Fill.
                BitWord word = LoadWord(next);
                bits |= word >> have;
                next += (kWordBits - 1 - have) >> 3;
                have |= kWordBits - 8;
            } else {
                in.next = next;
                in.bits = bits;
                in.have = have;
                int filled = in.Fill();
                next = in.next;
                end = in.end;
                bits = in.bits;
                have = in.have;
                if (!filled) {
                    outcome = ImageOutcome::ReadFailed;
                    break;
                }
            }
        }
        // Fewer than 17 bits only once the input has ended: a field that
        // runs out reads as 0 as a whole, and the next flag and index do.
        if (bits >> (kWordBits - 1)) {
            unsigned char byte = 0;
            if (have >= 9) {
                byte = (unsigned char)(bits >> (kWordBits - 9));
                bits <<= 9;
                have -= 9;
            } else {
                bits = 0;
                have = 0;
            }
            if (out >= stop) {
                block.out = out;
                outcome = block.Next(1);
                out = block.out;
                stop = block.stop;
                origin = uintptr_t(output) - block.phase + 1;
                if (outcome != ImageOutcome::Finished) {
                    break;
                }
            }
            *out++ = byte;
            continue;
        }
        if (have < 13) {
            bits = 0;
            have = 0;
            outcome = ImageOutcome::InputEnded;
            break;
        }
        unsigned index = unsigned(bits >> (kWordBits - 13)) & kWindowMask;
        if (index == 0) {
            bits <<= 13;
            have -= 13;
            outcome = ImageOutcome::Finished;
            break;
        }
        unsigned count = kMinMatch;
        if (have >= 17) {
            count += unsigned(bits >> (kWordBits - 17)) & 15;
            bits <<= 17;
            have -= 17;
        } else {
            bits = 0;
            have = 0;
        }
        // How far back the copy starts, 1 to 4096: a copy at the current
        // position takes the byte stored 4096 positions earlier. The history
        // in front of the block makes every such byte readable, zero where
        // none was written yet.
        size_t back = ((uintptr_t(out) - origin - index) & kWindowMask) + 1;
        if (out + count > stop) {
            block.out = out;
            outcome = block.Next(count);
            out = block.out;
            stop = block.stop;
            origin = uintptr_t(output) - block.phase + 1;
            if (outcome != ImageOutcome::Finished) {
                break;
            }
        }
        CopyMatch(out, back, count);
        out += count;
    }
done:
    in.next = next;
    in.bits = bits;
    in.have = have;
    if (outcome != ImageOutcome::ReadFailed && outcome != ImageOutcome::WriteFailed &&
        !block.emitter.Emit(OutputBlock::Start(), size_t(out - OutputBlock::Start()))) {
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
