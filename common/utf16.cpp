/*
 * Converts one code point at a time between UTF-16, UTF-8 and plain values; each decoder moves the
 * caller's index past what it read, so a caller walks a string by calling it until the index
 * reaches the length. The encoders write into the caller's buffer and give the units written.
 */
#include "common/utf16.h"

uint32_t Utf16Decode(const char16_t* text, size_t length, size_t* at) {
    uint32_t code = text[*at];
    ++*at;
    // A high surrogate followed by a low one joins them: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and *at moves by two.
    if (code >= 0xD800 && code < 0xDC00 && *at < length && text[*at] >= 0xDC00 &&
        text[*at] < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (text[*at] - 0xDC00u);
        ++*at;
    } else if (code >= 0xD800 && code < 0xE000) {
        // A lone high surrogate, or a low one met first, reads as U+FFFD with *at moved by one.
        code = 0xFFFD;
    }
    return code;
}

size_t Utf8Encode(uint32_t code, char* out) {
    if (code < 0x80) {
        out[0] = (char)code;
        return 1;
    }
    if (code < 0x800) {
        out[0] = (char)(0xC0 | code >> 6);
        out[1] = (char)(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = (char)(0xE0 | code >> 12);
        out[1] = (char)(0x80 | (code >> 6 & 0x3F));
        out[2] = (char)(0x80 | (code & 0x3F));
        return 3;
    }
    // U+1F600 becomes F0 9F 98 80.
    out[0] = (char)(0xF0 | code >> 18);
    out[1] = (char)(0x80 | (code >> 12 & 0x3F));
    out[2] = (char)(0x80 | (code >> 6 & 0x3F));
    out[3] = (char)(0x80 | (code & 0x3F));
    return 4;
}

int Utf8Decode(const unsigned char* text, size_t length, size_t* at, uint32_t* code) {
    size_t i = *at;
    unsigned char c = text[i];
    uint32_t value, least;
    size_t more;
    if (c < 0x80) {
        value = c, more = 0, least = 0;
    } else if ((c & 0xE0) == 0xC0) {
        // `least` is the smallest value each length may carry: C0 80 decodes to 0, below 0x80, and
        // is refused as overlong.
        value = c & 0x1F, more = 1, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        value = c & 0x0F, more = 2, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        value = c & 0x07, more = 3, least = 0x10000;
    } else {
        return 0;
    }
    // Counts the bytes after the lead, which requires *at to be below `length`.
    if (length - i - 1 < more) {
        return 0;
    }
    for (size_t k = 1; k <= more; ++k) {
        unsigned char d = text[i + k];
        if ((d & 0xC0) != 0x80) {
            return 0;
        }
        value = value << 6 | (d & 0x3F);
    }
    // Overlong forms and encoded surrogates would reach a resource as
    // characters that nobody typed.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    *at = i + 1 + more;
    return 1;
}

size_t Utf16Encode(uint32_t code, char16_t* out) {
    if (code >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
        code -= 0x10000;
        out[0] = (char16_t)(0xD800 + (code >> 10));
        out[1] = (char16_t)(0xDC00 + (code & 0x3FF));
        return 2;
    }
    out[0] = (char16_t)code;
    return 1;
}
