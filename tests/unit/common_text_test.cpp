// common/: the byte order and UTF-16 helpers that container/, platform/ and
// kivpack share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/utf16.h"

namespace {

// Sentinels of 0xEE on both sides show that each store writes only its own bytes. The low byte
// goes first, so 0x89ABCDEF lands as EF CD AB 89.
TEST(LittleEndian, StoresAndLoadsEveryByteInPlace) {
    unsigned char b[6] = {0xEE, 0, 0, 0, 0, 0xEE};
    StoreLe32(b + 1, 0x89ABCDEFu);
    EXPECT_EQ(std::vector<unsigned char>(b, b + 6),
              (std::vector<unsigned char>{0xEE, 0xEF, 0xCD, 0xAB, 0x89, 0xEE}));
    EXPECT_EQ(LoadLe32(b + 1), 0x89ABCDEFu);
    // The 16-bit store overwrites b[1] and b[2] only, so b[3] still holds 0xAB from the 32-bit
    // store.
    StoreLe16(b + 1, 0xFE01);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[2], 0xFE);
    EXPECT_EQ(LoadLe16(b + 1), 0xFE01);
    EXPECT_EQ(b[3], 0xAB);  // untouched
}

// UTF-8 as bytes, decoded strictly: the code points, or the index of the
// first sequence refused.
struct Decoded {
    std::vector<uint32_t> codes;
    // size_t(-1) means every byte decoded and nothing was refused.
    size_t refusedAt = size_t(-1);
};

// Utf8Decode advances at past each accepted sequence. On refusal at is left at the start of that
// sequence, as the cases show: "ab\xe4\xb8" is refused at 2.
Decoded DecodeAll(const std::string& text) {
    Decoded d;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // The loop ends only because each successful Utf8Decode moves at forward.
    for (size_t at = 0; at < text.size();) {
        uint32_t code;
        if (!Utf8Decode(bytes, text.size(), &at, &code)) {
            d.refusedAt = at;
            break;
        }
        d.codes.push_back(code);
    }
    return d;
}

// A lead byte followed by a non-continuation byte ("\xe4" then 'a') is refused at the lead byte.
// The 'a' is not decoded after it.
TEST(Utf16, DecodesUtf8StrictlyAndSaysWhere) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> codes;
        size_t refusedAt;
    } cases[] = {
        {"ASCII", "a/", {'a', '/'}, size_t(-1)},
        {"two, three and four bytes",
         "\xd0\x96\xe4\xb8\xad\xf0\x9f\x98\x80",
         {0x416, 0x4E2D, 0x1F600},
         size_t(-1)},
        {"the largest code point", "\xf4\x8f\xbf\xbf", {0x10FFFF}, size_t(-1)},
        {"overlong slash", "a\xc0\xaf", {'a'}, 1},
        {"overlong three bytes", "\xe0\x80\xaf", {}, 0},
        {"encoded surrogate", "\xed\xa0\x80", {}, 0},
        {"above U+10FFFF", "\xf4\x90\x80\x80", {}, 0},
        {"lone continuation byte", "\x80", {}, 0},
        {"bad lead byte", "\xff", {}, 0},
        {"cut off", "ab\xe4\xb8", {'a', 'b'}, 2},
        {"continuation missing",
         "\xe4"
         "a"
         "\xad",
         {},
         0},
    };
    for (const Case& c : cases) {
        Decoded d = DecodeAll(c.text);
        EXPECT_EQ(d.codes, c.codes) << c.what;
        EXPECT_EQ(d.refusedAt, c.refusedAt) << c.what;
    }
}

// The values sit on either side of each UTF-8 length step (0x7F/0x80, 0x7FF/0x800, 0xFFFF/0x10000)
// and of the surrogate gap (0xD7FF/0xE000). Utf8Encode writes no terminator and returns the byte
// count.
TEST(Utf16, EveryCodePointRoundTripsThroughBothForms) {
    for (uint32_t code :
         {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        char bytes[4];
        size_t n = Utf8Encode(code, bytes);
        size_t at = 0;
        uint32_t back = 0;
        ASSERT_TRUE(Utf8Decode(reinterpret_cast<unsigned char*>(bytes), n, &at, &back)) << code;
        EXPECT_EQ(back, code);
        EXPECT_EQ(at, n);
        char16_t units[2];
        size_t m = Utf16Encode(code, units);
        EXPECT_EQ(m, code >= 0x10000 ? 2u : 1u);
        at = 0;
        EXPECT_EQ(Utf16Decode(units, m, &at), code);
        EXPECT_EQ(at, m);
    }
}

// Seven units give six code points. D83D before 'b' gives FFFD and uses only its own unit, so 'b'
// still decodes. The lone DE00 gives FFFD, D83D DE00 gives 0x1F600, and the final D800 gives FFFD.
TEST(Utf16, ALoneSurrogateReadsAsTheReplacementCharacter) {
    const char16_t text[] = {u'a', 0xD83D, u'b', 0xDE00, 0xD83D, 0xDE00, 0xD800};
    size_t length = sizeof text / sizeof text[0], at = 0;
    std::vector<uint32_t> codes;
    while (at < length) {
        codes.push_back(Utf16Decode(text, length, &at));
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{'a', 0xFFFD, 'b', 0xFFFD, 0x1F600, 0xFFFD}));
}

// "Временные 临时" is 9 + 1 + 2 = 12 units. WideCopy returns a pointer to the zero it wrote, and the
// '#' at index 13 shows it wrote exactly 13 units.
TEST(Utf16, LengthAndCopyOfWideText) {
    const char16_t text[] = u"Временные 临时";
    char16_t buffer[32];
    buffer[13] = u'#';
    char16_t* end = WideCopy(buffer, text);
    EXPECT_EQ(WideLength(text), 12u);
    EXPECT_EQ(end, buffer + 12);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(std::u16string(buffer), std::u16string(text));
    EXPECT_EQ(buffer[13], u'#');  // nothing past the zero
    EXPECT_EQ(WideLength(u""), 0u);
}

}  // namespace
