// CRC-32 as zlib computes it: the reflected polynomial 0xEDB88320, initial
// value and final xor 0xFFFFFFFF. The integrity record carries one.
#ifndef KIV_CONTAINER_CRC32_H
#define KIV_CONTAINER_CRC32_H

#include <cstddef>
#include <cstdint>

// Gives the CRC-32 of the bytes whose CRC-32 is `crc`, followed by the `size`
// bytes at `data`: Crc32Update(0, data, size) is the CRC-32 of `data`, and
// Crc32Update(Crc32Update(0, a, m), b, n) that of a followed by b. Works eight
// bytes at a time (slicing-by-8), on three independent chains over blocks of
// 384 bytes, with tables that the first call builds (12 KiB of zeroed
// storage, so that the program file does not carry them); that first call
// must not race another.
uint32_t Crc32Update(uint32_t crc, const unsigned char* data, size_t size);

#endif
