// Length and copy of zero-terminated UTF-16 text, for the wide paths and
// command lines of platform.h (the C library's wide functions work on
// wchar_t, which is 32-bit on the host).
#ifndef KIV_PLATFORM_WIDE_TEXT_H
#define KIV_PLATFORM_WIDE_TEXT_H

#include <cstddef>

// The number of UTF-16 units before the terminating zero.
inline size_t WideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n]) {
        ++n;
    }
    return n;
}

// Copies `text` with its terminating zero to `to`; gives the end (the zero).
inline char16_t* WideCopy(char16_t* to, const char16_t* text) {
    while ((*to = *text++) != 0) {
        ++to;
    }
    return to;
}

#endif
