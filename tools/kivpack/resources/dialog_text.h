// The sentence of the progress window: how long a text may be, the sentence
// a branded setup gets by default, and the text of one control in a dialog
// template, read and replaced.
#ifndef KIV_TOOLS_KIVPACK_DIALOG_TEXT_H
#define KIV_TOOLS_KIVPACK_DIALOG_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace kivpack {

// The longest sentence the window takes, in characters (code points): the
// window grows to show it whole, wider and then taller, and a sentence of
// this length still fits a 640 x 480 screen.
enum { kMaxSentenceCharacters = 1000 };

// The width of UTF-16 `text` in columns: 2 for each East Asian wide or
// full-width character (the ideographs, kana, Hangul, full-width forms,
// emoji; Unicode's East Asian Width W and F), 1 for every other character
// (a surrogate pair is one character).
size_t TextColumns(const std::u16string& text);

// Why `text` (UTF-16) cannot be the window's sentence, or empty when it can:
// it is empty, holds a control character (a line break, a tab: the window
// shows one unbroken sentence), or is longer than kMaxSentenceCharacters.
std::string SentenceProblem(const std::u16string& text);

// The sentence of a setup branded with the product name `productName`
// (UTF-8): "Setup is preparing the <productName> setup wizard, which will
// guide you through the rest of the installation process."
std::string ProductSentence(const std::string& productName);

// The sentence of a branded setup that names no product, or whose product
// name makes ProductSentence too long or holds a control character: it
// names neither the product nor the packer.
#define KIV_NEUTRAL_SENTENCE                                                 \
    "Setup is preparing the setup wizard, which will guide you through the " \
    "rest of the installation process."
constexpr const char* kNeutralSentence = KIV_NEUTRAL_SENTENCE;

// The rule for the sentence of a build that gives no text of its own: a
// build that brands the setup (`branded`: an icon, a version or a version
// string given) gets ProductSentence(productName) when `productName` (UTF-8)
// is not empty and SentenceProblem finds nothing in that sentence, else
// kNeutralSentence,
// with `problem` saying why the product's sentence could not be used; any
// other build keeps the stub's sentence.
struct BuildSentence {
    std::string sentence;  // UTF-8; empty: keep the stub's
    std::string problem;   // why the product's sentence cannot be used, or empty
};
BuildSentence SentenceForBranding(bool branded, const std::string& productName);

// What a static control shows of `text`: "&&" is one "&", and a lone "&"
// (it underlines the next character) is not shown.
std::u16string ShownText(const std::u16string& text);

// `text` as a static control's text that shows it exactly: "&" doubled.
std::u16string ControlText(const std::u16string& text);

// Reads the text of the control numbered `controlId` in the dialog template
// (standard or extended) in the `size` bytes at `bytes`. Gives false when
// the template does not read, has no such control, or names its text by
// resource number.
bool ReadControlText(const unsigned char* bytes, size_t size, uint32_t controlId,
                     std::u16string* text);

// Gives `dialog` with the text of control `controlId` replaced by `text`;
// the header and the controls in front of it are kept byte for byte, the
// ones behind it moved to keep their 4-byte alignment. Gives false (and
// sets *error) when the template does not read or has no such control.
bool ReplaceControlText(std::vector<unsigned char>& dialog, uint32_t controlId,
                        const std::u16string& text, std::string* error);

}  // namespace kivpack

#endif
