// Unsigned 16- and 32-bit little-endian integers in byte arrays: the byte
// order of every integer in the container format and in a Windows program's
// headers and resources. Always inlined (common/always_inline.h): each is a
// single move on the processors this runs on. The bootstrapper, its
// platform and kivpack read and write them the one way.
#ifndef KIV_COMMON_LITTLE_ENDIAN_H
#define KIV_COMMON_LITTLE_ENDIAN_H

#include <stdint.h>

#include "common/always_inline.h"

KIV_ALWAYS_INLINE uint16_t LoadLe16(const unsigned char* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

KIV_ALWAYS_INLINE uint32_t LoadLe32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

KIV_ALWAYS_INLINE void StoreLe16(unsigned char* p, uint16_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

KIV_ALWAYS_INLINE void StoreLe32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

#endif
