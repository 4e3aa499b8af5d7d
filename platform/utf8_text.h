// UTF-16 to UTF-8, for the host, whose file names are UTF-8 byte strings,
// and for the tests, which write their names and logs in UTF-8. The product
// on Windows never needs it (it hands its UTF-16 names to the system as they
// are), so it is linked only where something calls it.
#ifndef KIV_PLATFORM_UTF8_TEXT_H
#define KIV_PLATFORM_UTF8_TEXT_H

#include <string>

// The UTF-8 form of zero-terminated UTF-16 `text`; a lone surrogate becomes
// U+FFFD.
std::string Utf8FromUtf16(const char16_t* text);

#endif
