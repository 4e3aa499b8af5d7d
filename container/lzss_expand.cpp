#include "container/lzss_expand.h"

#include <cstring>

#include "container/crc32.h"
#include "container/lzss_format.h"
#include "container/stream_bytes.h"

// Fixed storage for the window: the expansion allocates nothing.
static unsigned char window[kWindowSize];

namespace {

// The reader's bit cursor held in locals for the length of one expansion, so
// that a token costs a few shifts instead of a call per bit. It takes the
// bits exactly as ReadBit/ReadBits do: the same fetches, in the same order,
// and the same outcome when the input ends (0, with the bits already taken in
// that read dropped, and a fresh fetch on the next read).
struct Cursor {
    std::FILE* stream;
    int32_t currentByte;
    unsigned left;  // bits of currentByte still to take, 0 to 7; 0: fetch first

    // The next `n` bits (1 to 16), or 0 when the input ends first.
    inline unsigned Take(unsigned n) {
        unsigned value = 0;
        while (n > 0) {
            if (left == 0) {
                int byte = KIV_GETC(stream);
                if (byte < 0) {
                    currentByte = -1;
                    return 0;
                }
                currentByte = byte;
                left = 8;
            }
            unsigned take = n < left ? n : left;
            left -= take;
            value = (value << take) | ((unsigned(currentByte) >> left) & ((1u << take) - 1));
            n -= take;
        }
        return value;
    }
};

}  // namespace

// The bytes produced since the last CRC span end at `position` in the window;
// folds the last `pending` of them (at most the whole window) into `crc`.
static uint32_t CrcWindowTail(uint32_t crc, unsigned position, unsigned pending) {
    unsigned first = (position - pending) & kWindowMask;
    if (first + pending <= unsigned(kWindowSize)) {
        return Crc32Update(crc, window + first, pending);
    }
    crc = Crc32Update(crc, window + first, kWindowSize - first);
    return Crc32Update(crc, window, position);
}

namespace {

// The checked expansion's bookkeeping, kept to one comparison and one
// subtraction per token: the loop holds a budget of what may be produced
// before the next stop, which comes when the window is about to overwrite
// bytes not yet in the CRC, or at the limit. Only at a stop (once per
// window's worth of output) is the CRC taken and a budget granted again.
struct Tally {
    ExpansionCheck* check;
    uint32_t produced;  // bytes produced up to the last stop
    uint32_t granted;   // the budget granted at the last stop
    uint32_t crc;

    // Counts what was used of the last budget (`left` is what remains),
    // takes the bytes produced since the last stop, which end at `position`
    // in the window, into the CRC, and gives the next budget: the window's
    // size, or what remains under the limit when that is less.
    uint32_t Stop(unsigned position, uint32_t left) {
        uint32_t used = granted - left;
        produced += used;
        crc = CrcWindowTail(crc, position, used);
        uint32_t room = check->limit - produced;
        granted = room < uint32_t(kWindowSize) ? room : uint32_t(kWindowSize);
        return granted;
    }
};

}  // namespace

// One expansion, with a check or (when kChecked is false) without; `tally`
// is then not used. Gives 0 when it stopped at the check's limit,
// kExpansionWriteFailed when it stopped at a write that failed, 1 otherwise.
template <bool kChecked>
static int Expand(BitReader* reader, std::FILE* output, Tally* tally) {
    std::memset(window, 0, sizeof window);
    // mask 0x80 means "fetch first" (0 bits left); mask 1 << k leaves k + 1.
    Cursor in{reader->stream, reader->currentByte, 0};
    if (reader->mask != 0x80) {
        for (unsigned m = reader->mask; m != 0; m >>= 1) {
            ++in.left;
        }
    }
    unsigned position = kFirstPosition;
    // What may be produced before the next stop. It never exceeds the
    // window's size, so no byte is overwritten before the CRC has taken it.
    uint32_t budget = 0;
    int withinLimit = 1;
    for (;;) {
        if (in.Take(1)) {
            unsigned char byte = (unsigned char)in.Take(8);
            if (kChecked) {
                if (budget < 1 && (budget = tally->Stop(position, budget)) < 1) {
                    withinLimit = 0;
                    break;
                }
                --budget;
            }
            window[position] = byte;
            position = (position + 1) & kWindowMask;
            // A full disk shows first here: the stream's buffer cannot be
            // written out. Going on would only hand over a truncated file.
            if (KIV_PUTC(byte, output) == EOF) {
                withinLimit = kExpansionWriteFailed;
                break;
            }
            continue;
        }
        unsigned index = in.Take(kIndexBits);
        if (index == 0) {
            break;  // the end marker, or the end of the input
        }
        unsigned count = in.Take(kLengthBits) + kMinMatch;
        if (kChecked) {
            if (budget < count && (budget = tally->Stop(position, budget)) < count) {
                withinLimit = 0;
                break;
            }
            budget -= count;
        }
        for (unsigned i = 0; i < count; ++i) {
            // Read before store: a copy that overlaps its own output repeats.
            unsigned char byte = window[(index + i) & kWindowMask];
            window[position] = byte;
            position = (position + 1) & kWindowMask;
            if (KIV_PUTC(byte, output) == EOF) {
                withinLimit = kExpansionWriteFailed;
                break;
            }
        }
        if (withinLimit < 0) {
            break;
        }
    }
    reader->currentByte = in.currentByte;
    reader->mask = (uint8_t)(in.left == 0 ? 0x80 : 1u << (in.left - 1));
    if (kChecked) {
        tally->Stop(position, budget);
        tally->check->produced = tally->produced;
        tally->check->crc32 = tally->crc;
    }
    return withinLimit;
}

int ExpandLzss(BitReader* reader, std::FILE* output) {
    return Expand<false>(reader, output, nullptr);
}

int ExpandLzssChecked(BitReader* reader, std::FILE* output, ExpansionCheck* check) {
    Tally tally = {check, 0, 0, 0};
    return Expand<true>(reader, output, &tally);
}
