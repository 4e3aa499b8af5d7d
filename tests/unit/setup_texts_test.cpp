// The bootstrapper's side of its languages: which carried language serves
// a user, and one text put together from a TEXTS resource, read as the
// untrusted bytes it may be, or from the built-in English.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "container/setup_messages.h"
#include "container/setup_texts.h"

namespace {

// Carries takes only the language, so the set it consults lives at namespace scope; each table row
// overwrites it before ChooseSetupLanguage runs, so the callback answers for that row's setup
// alone.
std::set<unsigned short> carried;

// Answers 1 when the current row's setup carries the language and 0 otherwise, the shape
// ChooseSetupLanguage is handed here.
int Carries(unsigned short language) {
    return carried.count(language) ? 1 : 0;
}

// One row of the choice table: a label printed when the row fails, the user's language id, what
// the setup carries, and the id expected back. 0 is what comes back whenever the built-in English
// is to be used, as the English and unserved rows show.
struct ChoiceCase {
    const char* what;
    unsigned short user;
    std::set<unsigned short> carried;
    unsigned short chosen;
};

// The rows trace the order of the search: an exact id wins (0x0c04 with {0x0c04, 0x0404} gives
// 0x0c04); otherwise another variant of the same language serves (0x1004 gives 0x0804, 0x0c04
// gives 0x0404); otherwise nothing is chosen and English is used.
TEST(ChooseSetupLanguage, ExactThenStandInThenPrimaryThenEnglish) {
    // Fifteen carried ids with no English and none for 0x0425, so those users can only end at 0.
    const std::set<unsigned short> all = {0x0407, 0x040c, 0x040a, 0x0410, 0x0416,
                                          0x0413, 0x0415, 0x0419, 0x041f, 0x0411,
                                          0x0804, 0x0404, 0x0412, 0x0401, 0x040d};
    // Some rows hold limits rather than matches: English users get 0 even with 0x0809 carried, the
    // neutral ids 0x0000 and 0x0400 get 0 even when carried, and Hong Kong is not served by
    // Simplified (0x0804) alone.
    const ChoiceCase cases[] = {
        {"German (Germany)", 0x0407, all, 0x0407},
        {"German (Austria) by its primary language", 0x0c07, all, 0x0407},
        {"German (Switzerland)", 0x0807, all, 0x0407},
        {"German, neutral", 0x0007, all, 0x0407},
        {"French (Canada)", 0x0c0c, all, 0x040c},
        {"Spanish (Spain, modern sort)", 0x0c0a, all, 0x040a},
        {"Spanish (Mexico)", 0x080a, all, 0x040a},
        {"Portuguese (Brazil)", 0x0416, all, 0x0416},
        {"Portuguese (Portugal)", 0x0816, all, 0x0416},
        {"Chinese (PRC)", 0x0804, all, 0x0804},
        {"Chinese (Singapore)", 0x1004, all, 0x0804},
        {"Chinese, Simplified neutral", 0x0004, all, 0x0804},
        {"Chinese (Taiwan)", 0x0404, all, 0x0404},
        {"Chinese (Hong Kong)", 0x0c04, all, 0x0404},
        {"Chinese (Macao)", 0x1404, all, 0x0404},
        {"Chinese, Traditional neutral", 0x7c04, all, 0x0404},
        {"Japanese", 0x0411, all, 0x0411},
        {"Arabic (Saudi Arabia)", 0x0401, all, 0x0401},
        {"Arabic (Egypt)", 0x0c01, all, 0x0401},
        {"Hebrew", 0x040d, all, 0x040d},
        {"English (United States)", 0x0409, all, 0},
        {"English (United Kingdom)", 0x0809, all, 0},
        {"English, even where a variant is carried", 0x0809, {0x0809, 0x0409}, 0},
        {"a language nothing serves", 0x0425, all, 0},  // Estonian
        {"the neutral language", 0x0000, {0x0000, 0x0400}, 0},
        {"the user's default, by its neutral id", 0x0400, {0x0000, 0x0400}, 0},
        {"a setup narrowed to others", 0x0411, {0x0407, 0x040c}, 0},
        {"Portugal without Brazil", 0x0816, {0x0407}, 0},
        {"Hong Kong with only Simplified", 0x0c04, {0x0804}, 0},
        {"an exact variant before its stand-in", 0x0c04, {0x0c04, 0x0404}, 0x0c04},
        {"Austria's own texts before Germany's", 0x0c07, {0x0c07, 0x0407}, 0x0c07},
    };
    // EXPECT rather than ASSERT, so every row runs and each failing row names itself through
    // c.what.
    for (const ChoiceCase& c : cases) {
        carried = c.carried;
        EXPECT_EQ(ChooseSetupLanguage(c.user, Carries), c.chosen) << c.what;
    }
}

// A TEXTS resource: flags, count and the texts, each zero-terminated.
std::vector<unsigned char> Texts(unsigned flags, unsigned count,
                                 const std::vector<std::u16string>& texts) {
    // Flags and count each take a little-endian 16-bit field; only the low byte of each is written
    // and the high byte is zero.
    std::vector<unsigned char> out = {(unsigned char)flags, 0, (unsigned char)count, 0};
    for (const std::u16string& t : texts) {
        for (char16_t c : t) {
            out.push_back((unsigned char)(c & 0xff));
            out.push_back((unsigned char)(c >> 8));
        }
        // Two zero bytes end each text, the terminator the reader looks for.
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// The buffer is prefilled with '#' so that a missing terminator or stray write shows up in the
// result. A null texts passes a null pointer and size 0, which takes the built-in English path.
std::u16string Compose(const std::vector<unsigned char>* texts, unsigned index,
                       const char16_t* path, unsigned size = 1024) {
    std::vector<char16_t> out(size, u'#');
    ComposeSetupText(texts ? texts->data() : nullptr, texts ? unsigned(texts->size()) : 0, index,
                     EnglishSetupText(index), path, out.data(), size);
    // Reads up to the first zero unit, relying on ComposeSetupText always terminating inside the
    // buffer.
    return std::u16string(out.data());
}

// Widens each char to one char16_t, which matches the UTF-16 text only for ASCII, as the English
// texts compared here are.
std::u16string Widened(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

TEST(ComposeSetupText, BuiltInEnglishIsTheFixedTextByteForByte) {
    const struct {
        SetupFailure failure;
        const char* text;
    } cases[] = {
        {SetupFailure::Damaged, KIV_MSG_DAMAGED},
        {SetupFailure::NoImage, KIV_MSG_NO_IMAGE},
        {SetupFailure::NoTempFile, KIV_MSG_NO_TEMP_FILE},
        {SetupFailure::CopyFailed, KIV_MSG_COPY_FAILED},
        {SetupFailure::LoadFailed, KIV_MSG_LOAD_FAILED},
        {SetupFailure::StartFailed, KIV_MSG_START_FAILED},
        {SetupFailure::NoEntry, KIV_MSG_NO_ENTRY},
        {SetupFailure::WriteFailed, "Cannot write temporary setup file."},
        {SetupFailure::CannotOpen, KIV_MSG_CANNOT_OPEN_PREFIX "C:\\setup.exe."},
        {SetupFailure::None, KIV_SETUP_CAPTION},
    };
    for (const auto& c : cases) {
        // The same path is passed for every failure; only CannotOpen shows it, after its prefix
        // and before a closing full stop.
        EXPECT_EQ(Compose(nullptr, unsigned(c.failure), u"C:\\setup.exe"), Widened(c.text))
            << c.text;
    }
    // An index equal to kSetupFailureCount, outside the table, comes out as an empty string.
    EXPECT_EQ(Compose(nullptr, kSetupFailureCount, nullptr), u"");
}

TEST(ComposeSetupText, TakesTheCarriedTextWithThePathInPlace) {
    // Every text starts as "x", so the resource holds exactly kSetupFailureCount texts and the
    // indices used below are in range.
    std::vector<std::u16string> texts(kSetupFailureCount, u"x");
    texts[0] = u"\u30bb\u30c3\u30c8\u30a2\u30c3\u30d7";
    // The U+0001 unit marks where the path goes.
    texts[int(SetupFailure::CannotOpen)] = u"\u0001 \u3092\u958b\u3051\u307e\u305b\u3093\u3002";
    std::vector<unsigned char> res = Texts(0, kSetupFailureCount, texts);
    EXPECT_EQ(Compose(&res, 0, nullptr), texts[0]);
    // Non-ASCII units in the path are copied unchanged in place of the marker.
    EXPECT_EQ(Compose(&res, unsigned(SetupFailure::CannotOpen), u"C:\\\u00e9\u4e2d.exe"),
              u"C:\\\u00e9\u4e2d.exe \u3092\u958b\u3051\u307e\u305b\u3093\u3002");
    // Without a path the marker shows nothing.
    EXPECT_EQ(Compose(&res, unsigned(SetupFailure::CannotOpen), nullptr),
              u" \u3092\u958b\u3051\u307e\u305b\u3093\u3002");
    EXPECT_FALSE(SetupTextsRightToLeft(res.data(), unsigned(res.size())));
    // kSetupTextsRightToLeft is set in the header's flags field; the single text is only there to
    // make a complete resource.
    std::vector<unsigned char> rtl = Texts(kSetupTextsRightToLeft, 1, {u"a"});
    EXPECT_TRUE(SetupTextsRightToLeft(rtl.data(), unsigned(rtl.size())));
    // A missing resource reads as left to right.
    EXPECT_FALSE(SetupTextsRightToLeft(nullptr, 0));
}

TEST(ComposeSetupText, CutsToTheBufferWithTheTerminatorInside) {
    std::vector<unsigned char> res = Texts(0, 2, {u"caption", u"open \u0001 now"});
    std::u16string path(300, u'p');
    for (unsigned size : {1u, 2u, 8u, 64u, 300u}) {
        // One more '#' unit than the size given, to catch a write past the buffer.
        std::vector<char16_t> out(size + 1, u'#');
        ComposeSetupText(res.data(), unsigned(res.size()), 1, EnglishSetupText(1), path.c_str(),
                         out.data(), size);
        std::u16string got(out.data());
        // The output always holds size - 1 units plus the terminator: size 1 gives an empty
        // string, size 8 gives "open pp".
        EXPECT_EQ(got.size(), size - 1) << size;
        EXPECT_EQ(got, (u"open " + path + u" now").substr(0, size - 1)) << size;
        EXPECT_EQ(out[size], u'#') << "written past the buffer of " << size;
    }
}

TEST(ComposeSetupText, DamagedResourcesFallBackToEnglishWithoutReadingPastThem) {
    std::vector<unsigned char> good = Texts(0, 3, {u"c", u"one", u"two"});
    // Dropping the last two bytes removes the zero unit after "two", so the last text runs to the
    // end of the bytes.
    std::vector<unsigned char> unterminated = good;
    unterminated.resize(unterminated.size() - 2);  // "two" loses its terminator
    // Dropping one byte leaves an odd size and half a terminator.
    std::vector<unsigned char> odd = good;
    odd.pop_back();  // half a terminator
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        unsigned index;
    } cases[] = {
        {"shorter than its header", {0, 0, 5}, 2},
        {"a count below the index", Texts(0, 2, {u"c", u"one", u"two"}), 2},
        {"a count that the texts do not fill", Texts(0, 9, {u"c", u"one"}), 2},
        {"no terminator before its end", unterminated, 2},
        {"an odd size cutting the terminator", odd, 2},
        {"only a header", Texts(0, 10, {}), 0},
    };
    for (const auto& c : cases) {
        // Copied to a buffer of exactly its size, so that the sanitizers see
        // any read past it.
        std::vector<unsigned char> exact(c.bytes);
        exact.shrink_to_fit();
        // Index 0 falls back to the caption, any other index to its English text; the path "P"
        // must not turn a damaged resource into a success.
        EXPECT_EQ(Compose(&exact, c.index, u"P"),
                  c.index == 0 ? Widened(KIV_SETUP_CAPTION) : Widened(EnglishSetupText(c.index)))
            << c.what;
    }
    // The undamaged resource does yield "two" at index 2, so each fallback above comes from its
    // damage and not from the index.
    EXPECT_EQ(Compose(&good, 2, nullptr), u"two");
}

}  // namespace
