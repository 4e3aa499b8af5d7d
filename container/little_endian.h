// Unsigned 32-bit little-endian integers in byte arrays, the one byte order
// of every integer in the container format.
#ifndef KIV_CONTAINER_LITTLE_ENDIAN_H
#define KIV_CONTAINER_LITTLE_ENDIAN_H

#include <cstdint>

inline uint32_t LoadLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLe32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

#endif
