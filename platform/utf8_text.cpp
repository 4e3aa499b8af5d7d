/*
 * Converts zero-terminated UTF-16 text to UTF-8 by decoding and re-encoding one code point at a
 * time.
 */
#include "platform/utf8_text.h"

#include "common/utf16.h"

std::string Utf8FromUtf16(const char16_t* text) {
    std::string out;
    size_t length = WideLength(text);
    for (size_t at = 0; at < length;) {
        char bytes[4];
        // A code point takes at most four UTF-8 bytes, and Utf8Encode's result is the count
        // appended.
        out.append(bytes, Utf8Encode(Utf16Decode(text, length, &at), bytes));
    }
    return out;
}
