// KIV_ALWAYS_INLINE: for the few small functions on the path of every
// expanded byte. The bootstrapper is built for size, and there the compiler
// keeps one shared copy of an inline function and calls it; on that path a
// call costs more than the function (the CRC-32 ran at half its rate with
// two calls per 8 bytes, the decoder moved each far copy through the stack).
#ifndef KIV_COMMON_ALWAYS_INLINE_H
#define KIV_COMMON_ALWAYS_INLINE_H

#define KIV_ALWAYS_INLINE __attribute__((always_inline)) inline

#endif
