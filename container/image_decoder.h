// The image decoder: expands a compressed image stream, or copies a stored
// image, from a file to a caller's sink in large blocks.
//
// Where ExpandLzss moves one byte at a time through the C library's stream
// calls, this reads its input with fread in blocks of 64 KiB, takes the bits
// from a register as wide as a pointer, and builds the output in a buffer
// whose last 4096 bytes are the window, so that a copy is a copy within one
// buffer. It produces exactly the bytes ExpandLzss produces, with the same
// rules for cut and damaged streams (doc/stream_format.md).
//
// Both routines use one set of fixed buffers (about 330 KiB of zeroed
// storage, no heap): they are not reentrant, and one thread at a time may
// use them.
#ifndef KIV_CONTAINER_IMAGE_DECODER_H
#define KIV_CONTAINER_IMAGE_DECODER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The most bytes handed to a sink in one call. A sink runs between blocks
// (a window can take its messages there), so this bounds how long the
// decoder runs between two calls.
enum { kOutputBlockSize = 256 * 1024 };

// Where the decoder's output goes. `write` takes `count` bytes (1 to
// kOutputBlockSize) and gives 1 when they are written, 0 when not; a 0 ends
// the run at once with ImageOutcome::WriteFailed. The bytes are only valid
// during the call.
struct OutputSink {
    int (*write)(void* context, const unsigned char* bytes, size_t count);
    void* context;
};

// How a run ended.
enum class ImageOutcome : unsigned char {
    Finished,     // the end marker was read; for a stored copy: all its bytes were copied
    InputEnded,   // the input ended first (a cut stream; not an error to the stream format)
    OverLimit,    // the next token would have passed the limit; nothing of it was written
    ReadFailed,   // the input stream reported an error (not its end)
    WriteFailed,  // the sink refused a block
};

// What a run did.
struct ImageRun {
    ImageOutcome outcome;
    uint64_t produced;  // bytes the sink accepted
    uint32_t crc32;     // CRC-32 (crc32.h) of exactly those bytes
    uint64_t consumed;  // input bytes taken: up to the one holding the end marker's last bit
};

// A limit that no stream reaches.
constexpr uint64_t kNoLimit = ~uint64_t(0);

// Expands the stream that starts at `input`'s current position into `sink`.
// Stops at the end marker, at the end of the input, or before a token that
// would take the output past `limit` bytes (as ExpandLzssChecked does:
// nothing of that token is produced). The window starts all zero with the
// current position at 1. The stream is read ahead of what the run consumes:
// afterwards it stands anywhere behind the consumed bytes; a caller that
// reads on seeks first. Every byte produced before the end is handed to the
// sink, except after ReadFailed or WriteFailed, which end the run at once.
ImageRun DecodeImage(std::FILE* input, uint64_t limit, const OutputSink* sink);

// Copies the `length` bytes of a stored image from `input`'s current
// position into `sink`, in blocks of kOutputBlockSize, with the CRC over the
// same spans. Finished when all were copied; InputEnded when the input ends
// first (what it had is handed over); ReadFailed or WriteFailed at once.
ImageRun CopyStoredImage(std::FILE* input, uint64_t length, const OutputSink* sink);

#endif
