/*
 * Checks the built-in language files, writes their texts and translated windows into a stub's
 * resource tree, and reads them back for listing. ParseLanguageFile validates one file, and
 * BuiltInLanguages parses every embedded file once and keeps them for the program's life.
 * PutLanguageResources rebuilds dialog 102 from its English entry: one copy per carried language,
 * with the sentence replaced and the typeface rewritten by TranslatedDialog, next to a TEXTS
 * resource from TextsResource. ReadCarriedLanguages and CarriedLanguageCodes walk the same
 * resources in the other direction, through ReadTexts and ReadDialogFont.
 */
#include "tools/kivpack/resources/setup_languages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "container/setup_texts.h"
#include "tools/kivpack/resources/dialog_text.h"
#include "tools/kivpack/resources/embedded_languages.h"
#include "tools/kivpack/support/text_utf16.h"

namespace kivpack {

// This order is the TEXTS resource's layout: TextsResource writes the texts in it, and index n is
// failure n's text, so reordering changes which message each failure shows.
const char* const kBoxTextKeys[kSetupFailureCount] = {
    "caption",     "cannot_open", "damaged",      "no_image", "no_temp_file",
    "copy_failed", "load_failed", "start_failed", "no_entry", "write_failed",
};

// Each key a language file must give exactly once. KnownKey and the completeness check both walk
// this list, and kLanguageTextKeyCount follows its length, so a key added here becomes required in
// every embedded file.
const char* const kLanguageTextKeys[] = {
    "caption",      "sentence", "product_sentence", "neutral_sentence", "cannot_open",
    "damaged",      "no_image", "no_temp_file",     "copy_failed",      "load_failed",
    "start_failed", "no_entry", "write_failed",
};
const size_t kLanguageTextKeyCount = sizeof kLanguageTextKeys / sizeof kLanguageTextKeys[0];

namespace {

enum : uint16_t {
    kDialogId = 102,
    kSentenceControl = 1000,
};
enum : uint32_t {
    kDsSetFont = 0x40,
    kLayoutRtl = 0x00400000,  // WS_EX_LAYOUTRTL
};

const char16_t kShellFont[] = u"MS Shell Dlg";
const std::u16string kTextsType = u"" KIV_TEXTS_RESOURCE_TYPE;
const std::u16string kTextsName = u"" KIV_TEXTS_RESOURCE_NAME;

// Strips spaces, tabs and carriage returns at both ends, so CRLF files read like LF ones: "  a b
// \r" gives "a b", and an all-blank string gives "" because b is npos.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool KnownKey(const std::string& key) {
    for (size_t i = 0; i < kLanguageTextKeyCount; ++i) {
        if (key == kLanguageTextKeys[i]) {
            return true;
        }
    }
    return false;
}

// Resolves "\r", "\n" and "\\"; false for any other escape.
bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // A backslash at the very end reads as next 0 and fails; "a\nb" written with a backslash
        // gives a, a line feed, then b.
        char next = i + 1 < text.size() ? text[++i] : 0;
        if (next == 'r') {
            *out += '\r';
        } else if (next == 'n') {
            *out += '\n';
        } else if (next == '\\') {
            *out += '\\';
        } else {
            return false;
        }
    }
    return true;
}

// Little-endian read. The top byte is widened to uint32_t first, so shifting it into bit 31
// happens in unsigned arithmetic; the caller keeps at + 3 inside b.
uint32_t Get32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Writes v little-endian over four existing bytes; b is not grown, so it must already reach at +
// 4.
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = (unsigned char)(v >> (8 * i));
    }
}

// Where a dialog template's parts are: its extended style, and its typeface
// (from `faceStart` to `faceEnd`, terminator included); the controls start
// at the first 4-byte boundary behind it.
struct DialogHeader {
    size_t exStyleAt = 0;
    size_t faceStart = 0, faceEnd = 0;
};

// Walks a DLGTEMPLATE or DLGTEMPLATEEX header up to the end of its typeface. Gives false when the
// template is too short, ends inside a string, or lacks DS_SETFONT.
bool ReadDialogHeader(const std::vector<unsigned char>& d, DialogHeader* h) {
    size_t at = 0;
    bool ok = true;
    // Every read is bounds-checked: past the end it clears ok and returns 0, which also ends
    // text(), so a truncated template stops the walk without reading beyond d.
    auto word = [&]() -> uint16_t {
        if (at + 2 > d.size()) {
            ok = false;
            return 0;
        }
        at += 2;
        return uint16_t(d[at - 2] | d[at - 1] << 8);
    };
    auto text = [&]() {
        while (ok && word() != 0) {
        }
    };
    // A menu or class field: 0xFFFF is followed by one ordinal word, 0 means none, and any other
    // word is a string's first character, so text() continues from the next word.
    auto nameOrNumber = [&]() {
        uint16_t first = word();
        if (first == 0xffff) {
            word();
        } else if (first != 0) {
            text();
        }
    };
    // DLGTEMPLATEEX starts with version 1 and signature 0xFFFF. Its fixed part is 26 bytes
    // (version, signature, help id, exStyle, style, count, x, y, cx, cy), against 18 for
    // DLGTEMPLATE (style, exStyle, count, x, y, cx, cy). That is why style and exStyle sit at
    // swapped offsets.
    bool extended = d.size() >= 4 && d[0] == 1 && d[1] == 0 && d[2] == 0xff && d[3] == 0xff;
    if (d.size() < (extended ? 26u : 18u)) {
        return false;
    }
    uint32_t style = extended ? Get32(d, 12) : Get32(d, 0);
    h->exStyleAt = extended ? 8 : 4;
    at = extended ? 26 : 18;  // behind the control count and x, y, cx, cy
    nameOrNumber();           // menu
    nameOrNumber();           // class
    text();                   // title
    // Without DS_SETFONT no size or typeface follows the title, so there is nothing to rewrite.
    if (!(style & kDsSetFont)) {
        return false;
    }
    // Skips the point size, and for the extended form also weight, italic and character set
    // (2+2+1+1 bytes), to reach the typeface string.
    at += extended ? 6 : 2;  // point size; weight, italic, character set
    h->faceStart = at;
    text();
    h->faceEnd = at;
    return ok && at <= d.size();
}

// `dialog` with the typeface "MS Shell Dlg" and, when `mirrored`, a
// mirrored layout; the controls move by a multiple of 4 bytes, so their
// alignment holds.
bool TranslatedDialog(std::vector<unsigned char>& dialog, bool mirrored) {
    DialogHeader h;
    if (!ReadDialogHeader(dialog, &h)) {
        return false;
    }
    // Controls begin at the first 4-byte boundary behind the old typeface's terminator: faceEnd 62
    // gives 64. Everything before faceStart (header, menu, class, title, size) is kept byte for
    // byte.
    size_t controls = (h.faceEnd + 3) / 4 * 4;
    std::vector<unsigned char> out(dialog.begin(), dialog.begin() + h.faceStart);
    // Appends kShellFont as UTF-16LE with its terminator (13 characters, 26 bytes); the loop
    // writes the zero before it breaks.
    for (const char16_t* c = kShellFont;; ++c) {
        out.push_back((unsigned char)(*c & 0xff));
        out.push_back((unsigned char)(*c >> 8));
        if (*c == 0) {
            break;
        }
    }
    // Pads with zeros to a multiple of 4, so the copied controls keep their DWORD alignment:
    // faceStart 40 plus 26 gives 66, padded to 68.
    out.resize((out.size() + 3) / 4 * 4, 0);
    // When the typeface ends the data there are no control bytes to carry.
    if (controls < dialog.size()) {
        out.insert(out.end(), dialog.begin() + controls, dialog.end());
    }
    // exStyleAt lies before faceStart, so this field was copied unchanged into out at the same
    // offset.
    if (mirrored) {
        Put32(out, h.exStyleAt, Get32(out, h.exStyleAt) | kLayoutRtl);
    }
    dialog.swap(out);
    return true;
}

// The texts of a TEXTS resource, or false when it does not read.
bool ReadTexts(const std::vector<unsigned char>& data, bool* rtl,
               std::vector<std::u16string>* texts) {
    if (data.size() < kSetupTextsHeaderSize) {
        return false;
    }
    *rtl = (data[0] & kSetupTextsRightToLeft) != 0;
    // Byte 0 holds the flags, bytes 2 and 3 the text count little-endian, and zero-terminated
    // UTF-16LE strings follow from kSetupTextsHeaderSize.
    size_t count = data[2] | data[3] << 8;
    texts->assign(1, u"");
    // Starts with one empty string and opens a new one at each terminator: "ab\0c\0" gives ab, c
    // and an empty tail that pop_back drops, and count must then be 2. A trailing odd byte is
    // ignored.
    for (size_t at = kSetupTextsHeaderSize; at + 1 < data.size(); at += 2) {
        char16_t c = char16_t(data[at] | data[at + 1] << 8);
        if (c == 0) {
            texts->emplace_back();
        } else {
            texts->back() += c;
        }
    }
    texts->pop_back();  // the part behind the last terminator
    return texts->size() == count;
}

}  // namespace

bool ParseLanguageFile(const std::string& code, const std::string& content, LanguageTexts* out,
                       std::string* error) {
    // Built in a local, so *out is written only when the whole file passes.
    LanguageTexts language;
    language.code = code;
    bool hasId = false, hasDirection = false;
    size_t lineNumber = 0;
    // Splits on line feeds only; Trim removes a carriage return left at a line's end. lineNumber
    // counts blank and comment lines too, so messages match the file's own lines.
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string line = content.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        std::string where = code + ".txt line " + std::to_string(lineNumber) + ": ";
        if (Trim(line).empty() || Trim(line)[0] == '#') {
            continue;
        }
        // Splits at the first '=', so a text may itself contain '='.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            *error = where + "give key = text";
            return false;
        }
        std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (key == "langid") {
            char* stop = nullptr;
            // Base 16 with an explicit "0x" test makes the prefix required. *stop must be the
            // terminator and the value must be from 1 to 0xFFFF: "0x0407" gives 0x407, while
            // "0407" or "0x04g7" fails.
            unsigned long id = std::strtoul(value.c_str(), &stop, 16);
            if (value.compare(0, 2, "0x") != 0 || *stop != 0 || id == 0 || id > 0xffff) {
                *error = where + "the langid is not a language id such as 0x0407";
                return false;
            }
            language.id = uint16_t(id);
            hasId = true;
            continue;
        }
        if (key == "direction") {
            if (value != "ltr" && value != "rtl") {
                *error = where + "the direction is ltr or rtl";
                return false;
            }
            language.rightToLeft = value == "rtl";
            hasDirection = true;
            continue;
        }
        if (!KnownKey(key)) {
            *error = where + "unknown key " + key;
            return false;
        }
        if (language.texts.count(key)) {
            *error = where + key + " is given twice";
            return false;
        }
        std::string text;
        std::u16string wide;
        if (!Unescape(value, &text)) {
            *error = where + "only \\r, \\n and \\\\ are escapes";
            return false;
        }
        // Judged after trimming and unescaping, so a key followed by only spaces fails here.
        if (text.empty()) {
            *error = where + key + " is empty";
            return false;
        }
        // Only a check: the map keeps UTF-8, and TextsResource converts again.
        if (!Utf8ToUtf16(text, &wide)) {
            *error = where + "not UTF-8";
            return false;
        }
        language.texts[key] = text;
    }
    if (!hasId || !hasDirection) {
        *error = code + ".txt: langid or direction is missing";
        return false;
    }
    // The first missing key in list order is the one reported.
    for (size_t i = 0; i < kLanguageTextKeyCount; ++i) {
        if (!language.texts.count(kLanguageTextKeys[i])) {
            *error = code + ".txt: " + kLanguageTextKeys[i] + " is missing";
            return false;
        }
    }
    // TextsResource turns {path} into the path marker, and WithProduct fills {product}; both
    // placeholders are required here.
    if (language.texts["cannot_open"].find("{path}") == std::string::npos) {
        *error = code + ".txt: cannot_open does not say where the path goes ({path})";
        return false;
    }
    if (language.texts["product_sentence"].find("{product}") == std::string::npos) {
        *error = code + ".txt: product_sentence does not say where the name goes ({product})";
        return false;
    }
    *out = language;
    return true;
}

const std::vector<LanguageTexts>& BuiltInLanguages() {
    // A function-local static, so it is parsed on the first call only. The vector is const
    // afterward, so pointers from FindLanguage and FindLanguageById stay valid for the program's
    // life.
    static const std::vector<LanguageTexts> languages = [] {
        std::vector<LanguageTexts> all;
        for (size_t i = 0; i < kEmbeddedLanguageFileCount; ++i) {
            const EmbeddedLanguageFile& f = kEmbeddedLanguageFiles[i];
            LanguageTexts language;
            std::string error;
            if (!ParseLanguageFile(f.code, std::string(f.bytes, f.bytes + f.size), &language,
                                   &error)) {
                // The embedded files are part of kivpack itself, so a failure ends the program
                // with status 3 instead of returning an error.
                std::fprintf(stderr, "kivpack: internal error: %s\n", error.c_str());
                std::exit(3);
            }
            all.push_back(language);
        }
        return all;
    }();
    return languages;
}

std::string BuiltInLanguageList() {
    std::string codes;
    for (const LanguageTexts& l : BuiltInLanguages()) {
        // "en" then "de" gives "en,de", with no separator before the first code.
        codes += (codes.empty() ? "" : ",") + l.code;
    }
    return codes;
}

const LanguageTexts* FindLanguage(const std::string& code) {
    for (const LanguageTexts& l : BuiltInLanguages()) {
        if (l.code == code) {
            return &l;
        }
    }
    return nullptr;
}

// The first match in built-in order wins if two files share an id.
const LanguageTexts* FindLanguageById(uint16_t id) {
    for (const LanguageTexts& l : BuiltInLanguages()) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

// Only the first {product} is replaced (9 is its length); text without it comes back unchanged.
std::string WithProduct(const std::string& text, const std::string& product) {
    std::string out = text;
    size_t at = out.find("{product}");
    if (at != std::string::npos) {
        out.replace(at, 9, product);
    }
    return out;
}

// Header: the flags byte with the right-to-left bit, a zero byte, then the text count as a 16-bit
// little-endian value whose high byte is 0, as ReadTexts reads it from bytes 2 and 3.
std::vector<unsigned char> TextsResource(const LanguageTexts& language) {
    std::vector<unsigned char> out = {
        (unsigned char)(language.rightToLeft ? kSetupTextsRightToLeft : 0), 0,
        (unsigned char)kSetupFailureCount, 0};
    // For a language from ParseLanguageFile, texts.at finds every key, since each box key is also
    // a required language key.
    for (const char* key : kBoxTextKeys) {
        std::string text = language.texts.at(key);
        size_t at = text.find("{path}");
        if (at != std::string::npos) {
            // The six characters of "{path}" shrink to the one marker character; only the first
            // occurrence is replaced.
            text.replace(at, 6, std::string(1, char(kSetupTextPathMarker)));
        }
        std::u16string wide;
        Utf8ToUtf16(text, &wide);  // checked when the file was read
        // Each text is written UTF-16LE with its terminator, the separator ReadTexts splits on.
        wide += char16_t(0);
        for (char16_t c : wide) {
            out.push_back((unsigned char)(c & 0xff));
            out.push_back((unsigned char)(c >> 8));
        }
    }
    return out;
}

bool PutLanguageResources(ResourceNode& root, const LanguagePlan& plan, std::string* error) {
    // Creates KIVSETUP/TEXTS when absent; if nothing is carried, the end of the function removes
    // it again.
    ResourceNode& texts = ResourceWithName(ResourceWithName(root, kTextsType), kTextsName);
    ResourceNode* dialogs = FindResource(root, kResourceDialog);
    ResourceNode* dialog = dialogs ? FindResource(*dialogs, kDialogId) : nullptr;
    if (dialog == nullptr || dialog->children.empty()) {
        *error = "it has no dialog 102 to translate";
        return false;
    }
    // The stub's own is English (the first language where it has none);
    // any other one is from an earlier build and goes.
    ResourceNode english = dialog->children.front();
    if (const ResourceNode* own = FindResource(*dialog, kEnglishUsLanguage)) {
        english = *own;
    }
    // english is a copy, not a reference into children, so assign can replace the vector it came
    // from.
    dialog->children.assign(1, english);
    texts.children.clear();
    // Each language gets its TEXTS entry and its dialog copy under the same language id, the
    // pairing ReadCarriedLanguages relies on.
    for (const LanguageTexts* language : plan.carried) {
        ResourceWithId(texts, language->id).data = TextsResource(*language);
        std::vector<unsigned char> translated = english.data;
        std::u16string sentence;
        Utf8ToUtf16(plan.sentences.at(language->code), &sentence);
        // The sentence is replaced first and the typeface second. TranslatedDialog parses the
        // header of the already changed bytes, so neither edit depends on the other's offsets.
        if (!ReplaceControlText(translated, kSentenceControl, ControlText(sentence), error)) {
            return false;
        }
        if (!TranslatedDialog(translated, language->rightToLeft)) {
            *error = "its dialog 102 names no typeface";
            return false;
        }
        ResourceNode& entry = ResourceWithId(*dialog, language->id);
        entry.data = translated;
        // The template bytes came from the English entry, so its code page goes with them.
        entry.codePage = english.codePage;
    }
    if (texts.children.empty()) {
        // Nothing to carry: no empty directories either.
        ResourceNode& type = ResourceWithName(root, kTextsType);
        type.children.erase(
            std::remove_if(type.children.begin(), type.children.end(),
                           [](const ResourceNode& c) { return c.named && c.name == kTextsName; }),
            type.children.end());
        if (type.children.empty()) {
            root.children.erase(std::remove_if(root.children.begin(), root.children.end(),
                                               [](const ResourceNode& c) {
                                                   return c.named && c.name == kTextsType;
                                               }),
                                root.children.end());
        }
    }
    return true;
}

bool ReadDialogFont(const std::vector<unsigned char>& dialog, std::u16string* typeface,
                    bool* mirrored) {
    DialogHeader h;
    if (!ReadDialogHeader(dialog, &h)) {
        return false;
    }
    typeface->clear();
    // Stops before the terminator: for faceStart 40 and faceEnd 46 it reads only the characters at
    // 40 and 42.
    for (size_t at = h.faceStart; at + 2 < h.faceEnd; at += 2) {
        *typeface += char16_t(dialog[at] | dialog[at + 1] << 8);
    }
    *mirrored = (Get32(dialog, h.exStyleAt) & kLayoutRtl) != 0;
    return true;
}

std::vector<CarriedLanguage> ReadCarriedLanguages(const ResourceNode& root) {
    std::vector<CarriedLanguage> carried;
    const ResourceNode* type = FindNamedResource(root, kTextsType);
    const ResourceNode* name = type ? FindNamedResource(*type, kTextsName) : nullptr;
    if (name == nullptr) {
        return carried;
    }
    const ResourceNode* dialogs = FindResource(root, kResourceDialog);
    const ResourceNode* dialog = dialogs ? FindResource(*dialogs, kDialogId) : nullptr;
    // Entries come in the tree's order, named ones first and then rising ids; named ones are
    // skipped because languages are numbered.
    for (const ResourceNode& entry : name->children) {
        if (entry.named) {
            continue;
        }
        CarriedLanguage language;
        language.id = entry.id;
        const LanguageTexts* known = FindLanguageById(entry.id);
        char hex[8];
        // An unknown id shows as four hex digits such as 0x0c0a; the buffer holds "0x", four
        // digits and the terminator.
        std::snprintf(hex, sizeof hex, "0x%04x", unsigned(entry.id));
        language.code = known ? known->code : hex;
        // A failed read may leave a partial list, so texts is cleared; rightToLeft may still come
        // from the header byte.
        if (!ReadTexts(entry.data, &language.rightToLeft, &language.texts)) {
            language.texts.clear();
        }
        // The window is looked up under the same language id; without one, hasSentence and
        // hasShellFont stay false.
        const ResourceNode* window = dialog ? FindResource(*dialog, entry.id) : nullptr;
        if (window != nullptr) {
            std::u16string text, face;
            if (ReadControlText(window->data.data(), window->data.size(), kSentenceControl,
                                &text)) {
                language.hasSentence = true;
                language.sentence = ShownText(text);
            }
            // True only when the template reads and its typeface is exactly kShellFont, the one
            // PutLanguageResources writes.
            language.hasShellFont =
                ReadDialogFont(window->data, &face, &language.mirrored) && face == kShellFont;
        }
        carried.push_back(language);
    }
    return carried;
}

std::vector<std::string> CarriedLanguageCodes(const ResourceNode& root) {
    std::vector<CarriedLanguage> carried = ReadCarriedLanguages(root);
    // The built-in order first, as --help lists them, then any other by id.
    auto rank = [](const CarriedLanguage& l) {
        const std::vector<LanguageTexts>& all = BuiltInLanguages();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].id == l.id) {
                return i;
            }
        }
        return all.size() + l.id;
    };
    // stable_sort keeps tree order among equal ranks.
    std::stable_sort(
        carried.begin(), carried.end(),
        [&rank](const CarriedLanguage& a, const CarriedLanguage& b) { return rank(a) < rank(b); });
    // "en" always comes first, as the stub's own language, whether or not anything is carried.
    std::vector<std::string> codes = {"en"};
    for (const CarriedLanguage& l : carried) {
        codes.push_back(l.code);
    }
    return codes;
}

}  // namespace kivpack
