/*
 * Converts whole strings one code point at a time through the shared UTF-8 and UTF-16 coders,
 * which advance the index `at` themselves.
 */
#include "tools/kivpack/support/text_utf16.h"

#include "common/utf16.h"

namespace kivpack {

bool Utf8ToUtf16(const std::string& text, std::u16string* out) {
    out->clear();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        uint32_t code;
        if (!Utf8Decode(bytes, text.size(), &at, &code)) {
            return false;
        }
        char16_t units[2];
        // The encoder's result is the number of units written, one or two, so only those are
        // appended.
        out->append(units, Utf16Encode(code, units));
    }
    return true;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        char bytes[4];
        out.append(bytes, Utf8Encode(Utf16Decode(text.data(), text.size(), &at), bytes));
    }
    return out;
}

}  // namespace kivpack
