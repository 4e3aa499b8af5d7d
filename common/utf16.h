// UTF-16 text: the length and copy of zero-terminated wide strings (the C
// library's wide functions work on wchar_t, which is 32-bit on the host), and
// the one conversion between UTF-16 and UTF-8, one code point at a time, that
// the platform's host edge and kivpack build their strings with. Plain C over
// caller-given buffers, so the bootstrapper can use it too.
#ifndef KIV_COMMON_UTF16_H
#define KIV_COMMON_UTF16_H

#include <stddef.h>
#include <stdint.h>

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

// The code point at text[*at] (of `length` units), moving *at past it. A
// surrogate without its partner gives U+FFFD, so every input has a reading.
uint32_t Utf16Decode(const char16_t* text, size_t length, size_t* at);

// Writes `code` (at most U+10FFFF) as UTF-8 to `out`, which holds 4 bytes;
// gives the number of bytes written.
size_t Utf8Encode(uint32_t code, char* out);

// The code point at text[*at] (of `length` bytes) into *code, moving *at past
// it. Gives 0, leaving *at, for bytes that are not UTF-8: a bad lead or
// continuation byte, a cut-off sequence, an overlong form, an encoded
// surrogate or a value above U+10FFFF.
int Utf8Decode(const unsigned char* text, size_t length, size_t* at, uint32_t* code);

// Writes `code` (at most U+10FFFF, no surrogate) as UTF-16 to `out`, which
// holds 2 units; gives the number of units written.
size_t Utf16Encode(uint32_t code, char16_t* out);

#endif
