/*
 * Measures and checks the progress window's sentence, and reads or rewrites the text of one
 * control in a Windows dialog template. Sentences are turned into code points by CodePoints, which
 * TextColumns weighs against kWide and SentenceProblem checks for emptiness, control characters
 * and length. SentenceForBranding uses that check to choose between the product's sentence and the
 * neutral one. For templates, ReadControls walks the header and controls with the bounds-checked
 * Cursor and records where each control and its text lie. ReadControlText and ReplaceControlText
 * work only from those recorded offsets.
 */
#include "tools/kivpack/resources/dialog_text.h"

#include <algorithm>
#include <cstdio>

#include "common/little_endian.h"
#include "tools/kivpack/support/text_utf16.h"

namespace kivpack {

namespace {

// An inclusive range of code points. kWide must stay sorted by first, with no overlaps, because
// IsWide's binary search depends on that order.
struct Range {
    uint32_t first, last;
};

// Unicode 14's East Asian Width W and F, unassigned code points between two
// wide ranges folded in; planes 2 and 3 are wide as a whole.
const Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4C6},   {0xA960, 0xA97C},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAD9},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6B},
    {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x1B2FB}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAF6},
    {0x20000, 0x3FFFD},
};

// upper_bound finds the first range starting after `code`, so only the range before it can hold
// `code`. Example: 0x3042 stops at {0x3250, ...}; the previous range {0x3041, 0x3247} holds it, so
// it is wide. A code below 0x1100 gives r == kWide and is narrow.
bool IsWide(uint32_t code) {
    const Range* end = kWide + sizeof kWide / sizeof kWide[0];
    const Range* r =
        std::upper_bound(kWide, end, code, [](uint32_t c, const Range& x) { return c < x.first; });
    return r != kWide && code <= (r - 1)->last;
}

// The code points of UTF-16 `text`; a lone surrogate stands for itself.
std::vector<uint32_t> CodePoints(const std::u16string& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate combines only when a low surrogate follows it directly. Any other
        // surrogate is kept as its own code point instead of failing.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] < 0xe000) {
            // Example: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i
            // consumes the low half.
            c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

bool IsControl(uint32_t c) {
    // C0 controls, DEL and the C1 range 0x80 to 0x9F.
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Reads a dialog template without trusting it: every read is checked
// against its size, and a failed read leaves the cursor failed.
class Cursor {
   public:
    Cursor(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool ok() const { return ok_; }
    size_t at() const { return at_; }
    void Skip(size_t n) {
        // Written as size_ - at_ < n so that a large n cannot overflow at_ + n; at_ never passes
        // size_. After a failure ok_ stays false and at_ no longer moves.
        if (!ok_ || size_ - at_ < n) {
            ok_ = false;
            return;
        }
        at_ += n;
    }
    uint16_t Word() {
        size_t from = at_;
        Skip(2);
        // A failed read gives 0. This ends SkipText's loop and makes SkipNameOrNumber treat the
        // field as empty, so a cut-short template stops the walk instead of looping.
        return ok_ ? LoadLe16(&bytes_[from]) : 0;
    }
    uint32_t Dword() {
        uint32_t low = Word();
        // Two little-endian words, the low one first.
        return low | uint32_t(Word()) << 16;
    }
    // A zero-terminated UTF-16 string.
    void SkipText() {
        while (ok_ && Word() != 0) {
        }
    }
    // A name or a number: 0 (none), 0xFFFF and a number, or a string.
    void SkipNameOrNumber() {
        uint16_t first = Word();
        if (first == 0xffff) {
            Word();
        } else if (first != 0) {
            SkipText();
        }
    }
    // Pads at_ up to a multiple of 4 counted from the start of `bytes`: at 6 it skips 2, at 8 it
    // skips 0.
    void AlignTo4() { Skip((4 - at_ % 4) % 4); }

   private:
    const unsigned char* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Byte offsets into the template. start is the control's aligned first byte; [titleStart,
// titleEnd) is its text field including the terminator or the 0xFFFF number; end follows its
// creation data.
struct ControlPlace {
    size_t start, titleStart, titleEnd, end;
    uint32_t id;
};

enum : uint32_t { kDsSetFont = 0x40 };

// The controls of a standard or extended dialog template, or false.
bool ReadControls(const unsigned char* bytes, size_t size, std::vector<ControlPlace>* controls) {
    Cursor c(bytes, size);
    // An extended template begins with version 1 and the 0xFFFF signature. Anything else is read
    // as a standard template.
    bool extended =
        size >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xff && bytes[3] == 0xff;
    uint32_t style;
    uint16_t count;
    if (extended) {
        c.Skip(12);  // version, signature, help id, extended style
        style = c.Dword();
        count = c.Word();
    } else {
        style = c.Dword();
        c.Skip(4);  // extended style
        count = c.Word();
    }
    c.Skip(8);             // x, y, cx, cy
    c.SkipNameOrNumber();  // menu
    c.SkipNameOrNumber();  // class
    c.SkipText();          // title
    if (style & kDsSetFont) {
        c.Skip(extended ? 6 : 2);  // point size; weight, italic, character set
        c.SkipText();              // typeface
    }
    controls->clear();
    // Stops early once the cursor fails; the false return then discards the partial list.
    for (uint16_t i = 0; i < count && c.ok(); ++i) {
        ControlPlace place;
        // Each control starts on a 4-byte boundary, so its start is taken after the padding.
        c.AlignTo4();
        place.start = c.at();
        if (extended) {
            c.Skip(20);  // help id, extended style, style, x, y, cx, cy
            place.id = c.Dword();
        } else {
            c.Skip(16);  // style, extended style, x, y, cx, cy
            place.id = c.Word();
        }
        c.SkipNameOrNumber();  // class
        place.titleStart = c.at();
        c.SkipNameOrNumber();  // text, or a resource number (an icon's)
        place.titleEnd = c.at();
        // The word read here counts the bytes of creation data that follow it.
        c.Skip(c.Word());  // creation data
        place.end = c.at();
        controls->push_back(place);
    }
    return c.ok();
}

// Writes `text` as little-endian UTF-16, followed by a zero word as the terminator.
void PutText(std::vector<unsigned char>& out, const std::u16string& text) {
    for (char16_t ch : text) {
        out.push_back((unsigned char)(ch & 0xff));
        out.push_back((unsigned char)(ch >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

size_t TextColumns(const std::u16string& text) {
    size_t columns = 0;
    for (uint32_t c : CodePoints(text)) {
        // Example: u"a" plus one ideograph gives 1 + 2 = 3 columns.
        columns += IsWide(c) ? 2 : 1;
    }
    return columns;
}

std::string SentenceProblem(const std::u16string& text) {
    if (text.empty()) {
        return "it is empty";
    }
    for (uint32_t c : CodePoints(text)) {
        if (IsControl(c)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            return std::string("it holds the control character ") + code +
                   " (the window wraps one sentence itself)";
        }
    }
    // Counts code points, so a surrogate pair counts once against kMaxSentenceCharacters.
    size_t characters = CodePoints(text).size();
    if (characters > kMaxSentenceCharacters) {
        return "it is " + std::to_string(characters) + " characters long, and the window takes " +
               "at most " + std::to_string(int(kMaxSentenceCharacters));
    }
    return "";
}

std::string ProductSentence(const std::string& productName) {
    return "Setup is preparing the " + productName +
           " setup wizard, which will guide you through the rest of the installation process.";
}

BuildSentence SentenceForBranding(bool branded, const std::string& productName) {
    BuildSentence result;
    if (!branded) {
        return result;
    }
    // A branded setup never names the packer: without a product name, or
    // with one the window cannot say, it names no product at all.
    result.sentence = kNeutralSentence;
    if (productName.empty()) {
        return result;
    }
    std::string sentence = ProductSentence(productName);
    std::u16string wide;
    // A name that does not convert keeps kNeutralSentence and sets problem.
    if (!Utf8ToUtf16(sentence, &wide)) {
        result.problem = "the product name is not UTF-8";
    } else {
        result.problem = SentenceProblem(wide);
    }
    if (result.problem.empty()) {
        result.sentence = sentence;
    }
    return result;
}

// "&&" becomes "&", and a lone "&" (a trailing one too) is dropped. Example: "Save && &Exit" gives
// "Save & Exit".
std::u16string ShownText(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == u'&') {
            out += u'&';
            ++i;
        }
    }
    return out;
}

std::u16string ControlText(const std::u16string& text) {
    std::u16string out;
    // Inverse of ShownText: ShownText(ControlText(x)) == x for every x.
    for (char16_t ch : text) {
        out += ch;
        if (ch == u'&') {
            out += u'&';
        }
    }
    return out;
}

bool ReadControlText(const unsigned char* bytes, size_t size, uint32_t controlId,
                     std::u16string* text) {
    std::vector<ControlPlace> controls;
    if (!ReadControls(bytes, size, &controls)) {
        return false;
    }
    for (const ControlPlace& place : controls) {
        if (place.id != controlId) {
            continue;
        }
        size_t at = place.titleStart;
        // A field shorter than one word, or one starting with 0xFFFF (a resource number), has no
        // text to read.
        if (place.titleEnd - at < 2 || (bytes[at] == 0xff && bytes[at + 1] == 0xff)) {
            return false;
        }
        text->clear();
        // Stops before the last two bytes, the terminator. Example: "Hi" spans 6 bytes and reads
        // words at offsets 0 and 2. A field holding only 0 gives empty text and true.
        for (; at + 2 < place.titleEnd; at += 2) {
            text->push_back(char16_t(LoadLe16(&bytes[at])));
        }
        return true;
    }
    return false;
}

bool ReplaceControlText(std::vector<unsigned char>& dialog, uint32_t controlId,
                        const std::u16string& text, std::string* error) {
    std::vector<ControlPlace> controls;
    if (!ReadControls(dialog.data(), dialog.size(), &controls)) {
        *error = "its dialog template does not read";
        return false;
    }
    size_t index = 0;
    while (index < controls.size() && controls[index].id != controlId) {
        ++index;
    }
    if (index == controls.size()) {
        *error = "its dialog has no control " + std::to_string(controlId);
        return false;
    }
    const ControlPlace& changed = controls[index];
    // The header and every control ahead of the changed one are copied unchanged, up to the
    // changed control's text field.
    std::vector<unsigned char> out(dialog.begin(), dialog.begin() + changed.titleStart);
    PutText(out, text);
    // Copies the changed control's creation data, which sits after its text.
    out.insert(out.end(), dialog.begin() + changed.titleEnd, dialog.begin() + changed.end);
    for (size_t i = index + 1; i < controls.size(); ++i) {
        // The new text may change the length, so padding is recomputed for each later control
        // against the new buffer; their old padding is not copied.
        out.resize((out.size() + 3) / 4 * 4, 0);
        out.insert(out.end(), dialog.begin() + controls[i].start, dialog.begin() + controls[i].end);
    }
    // Keeps any bytes behind the last control; when the changed control is last this is everything
    // after its end.
    out.insert(out.end(), dialog.begin() + controls.back().end, dialog.end());
    dialog.swap(out);
    return true;
}

}  // namespace kivpack
