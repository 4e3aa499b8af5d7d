// The languages a setup speaks: the built-in translations (one file each in
// resources/languages/, embedded into kivpack when it is built), and the
// resources that carry them in a setup: one KIVSETUP/TEXTS resource
// (container/setup_texts.h) and one dialog 102 per language, each in that
// language's id. English is the stub's own and never carried.
#ifndef KIV_TOOLS_KIVPACK_SETUP_LANGUAGES_H
#define KIV_TOOLS_KIVPACK_SETUP_LANGUAGES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "container/setup_failure.h"
#include "tools/kivpack/resources/resource_tree.h"

namespace kivpack {

// One language's texts as its file gives them.
struct LanguageTexts {
    std::string code;  // "de", "pt-BR", "zh-Hant"
    uint16_t id = 0;   // its Windows language id
    bool rightToLeft = false;
    std::map<std::string, std::string> texts;  // key -> UTF-8, escapes resolved
};

// The keys that every language file has, each exactly once: the caption,
// the window's three sentences (`sentence` names Kiv, `product_sentence`
// holds {product}, `neutral_sentence` names no product), and the box texts.
extern const char* const kLanguageTextKeys[];
extern const size_t kLanguageTextKeyCount;

// The keys of the box texts in the order of the TEXTS resource: index 0 the
// caption, index n the text of SetupFailure n.
extern const char* const kBoxTextKeys[kSetupFailureCount];

// Reads a language file (`content`, UTF-8) for the language `code`: "#"
// comment lines, blank lines, and "key = text" lines, where the text's "\r",
// "\n" and "\\" are a carriage return, a line feed and a backslash. The
// keys "langid" (hexadecimal, as 0x0407) and "direction" (ltr or rtl) say
// which language it is. Gives false with *error (naming the line) for an
// unknown, repeated or missing key, an empty text, a bad escape, text that
// is not UTF-8, or a "cannot_open" without "{path}" or "product_sentence"
// without "{product}".
bool ParseLanguageFile(const std::string& code, const std::string& content, LanguageTexts* out,
                       std::string* error);

// The built-in languages, English first, in the order `kivpack build
// --help` lists them. Read once from the embedded files; a file that does
// not read ends kivpack with an internal error (the tests read every one).
const std::vector<LanguageTexts>& BuiltInLanguages();

// The codes of the built-in languages, English first, joined by ",".
std::string BuiltInLanguageList();

// The built-in language of `code` (exactly as listed) or of language id
// `id`, or null.
const LanguageTexts* FindLanguage(const std::string& code);
const LanguageTexts* FindLanguageById(uint16_t id);

// The bytes of the TEXTS resource for `language`: its box texts in
// kBoxTextKeys' order, "{path}" turned into the path marker.
std::vector<unsigned char> TextsResource(const LanguageTexts& language);

// `text` with "{product}" replaced by `product`.
std::string WithProduct(const std::string& text, const std::string& product);

// What a setup is to carry: the languages beside English and the sentence
// of each one's window (UTF-8; every carried language has one).
struct LanguagePlan {
    std::vector<const LanguageTexts*> carried;
    std::map<std::string, std::string> sentences;  // code -> sentence
};

// Puts the plan's resources into `root`: for each carried language, its
// TEXTS resource and a copy of the English dialog 102 (the first language
// of dialog 102) in that language's id, with the language's sentence as the
// text of control 1000, the typeface "MS Shell Dlg" (the system substitutes
// a font with the script's glyphs) and, for a right-to-left language, a
// mirrored layout (WS_EX_LAYOUTRTL). Resources of languages the plan does
// not carry are removed. Gives false with *error when there is no dialog
// 102 with a control 1000 and a typeface.
bool PutLanguageResources(ResourceNode& root, const LanguagePlan& plan, std::string* error);

// What a setup carries of one language, read back.
struct CarriedLanguage {
    std::string code;  // the built-in code, or "0x...." for an unknown id
    uint16_t id = 0;
    bool rightToLeft = false;
    std::vector<std::u16string> texts;  // as TEXTS holds them, path marker included
    bool hasSentence = false;
    std::u16string sentence;  // control 1000 of dialog 102 in this language
    bool hasShellFont = false;
    bool mirrored = false;
};

// The languages beside English that `root` carries (a TEXTS resource), by
// rising language id; a TEXTS resource that does not read gives no texts.
std::vector<CarriedLanguage> ReadCarriedLanguages(const ResourceNode& root);

// The codes of what `root` carries: "en" first, then the others in the
// order of BuiltInLanguages, then unknown ones by rising id.
std::vector<std::string> CarriedLanguageCodes(const ResourceNode& root);

// The typeface of a dialog template and whether its layout is mirrored.
bool ReadDialogFont(const std::vector<unsigned char>& dialog, std::u16string* typeface,
                    bool* mirrored);

}  // namespace kivpack

#endif
