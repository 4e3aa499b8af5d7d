// The LZSS expander: turns a compressed image stream back into its bytes.
#ifndef KIV_CONTAINER_LZSS_EXPAND_H
#define KIV_CONTAINER_LZSS_EXPAND_H

#include <cstdint>
#include <cstdio>

#include "container/bit_reader.h"

// Reads one stream through `reader` up to its end marker, or to the end of
// the input, and writes every byte it produces to `output` at the stream's
// current position. The window starts all zero with the current position at
// 1 on every call, so one process may expand several streams. Neither stream
// is seeked or closed. Gives 1; or kExpansionWriteFailed when a write to
// `output` failed, at the first such write (nothing more is written).
// Afterwards `output` stands just past the last byte produced and the input
// just after the byte that held the end marker's last bit.
int ExpandLzss(BitReader* reader, std::FILE* output);

// What an expansion gives when a write to its output failed.
enum { kExpansionWriteFailed = -1 };

// What the checked expansion is held to, and what it found.
struct ExpansionCheck {
    uint32_t limit;     // in: the most bytes the stream may produce
    uint32_t produced;  // out: the bytes produced (all of them written)
    uint32_t crc32;     // out: the CRC-32 (crc32.h) of those bytes
};

// ExpandLzss with a limit and a CRC: the same bytes, written the same way,
// but it stops at once, before writing anything of it, at a token that would
// take the output past check->limit bytes. The CRC is taken from the window
// a span at a time as it fills, never by reading the output back. Gives 1
// when the stream ended (end marker or end of input) within the limit, 0
// when it stopped at the limit; check->produced and check->crc32 then cover
// the bytes written before the stop.
int ExpandLzssChecked(BitReader* reader, std::FILE* output, ExpansionCheck* check);

#endif
