/*
 * Turns the language options of a build into a plan: which built-in languages the setup carries,
 * and each one's progress sentence. TakeLanguageOptions only splits the raw options. PlanLanguages
 * resolves the codes through FindLanguage, picks each language's sentence by the same rules as
 * English, and then applies and checks the sentences given per language. The English one is handed
 * back separately because English is the stub's own. StubCanCarryLanguages says whether a stub's
 * layout and resources allow languages to be added.
 */
#include "tools/kivpack/resources/language_options.h"

#include <algorithm>
#include <set>

#include "container/pe_image.h"
#include "tools/kivpack/resources/dialog_text.h"
#include "tools/kivpack/support/text_utf16.h"

namespace kivpack {

namespace {

// Reports an unknown code through FailBad; an empty code is shown as "" so the message still names
// it.
const LanguageTexts& KnownLanguage(const std::string& code, const std::string& option) {
    const LanguageTexts* language = FindLanguage(code);
    if (language == nullptr) {
        FailBad(option + ": no language " + (code.empty() ? "\"\"" : code) +
                " is built in; give codes from " + BuiltInLanguageList());
    }
    return *language;
}

}  // namespace

LanguageOptions TakeLanguageOptions(const ParsedOptions& args) {
    LanguageOptions o;
    // Keeps the raw comma list; PlanLanguages splits and checks it.
    o.hasLanguages = args.Value("--languages", &o.languages);
    for (const std::string& pair : args.Values("--progress-text-for")) {
        size_t eq = pair.find('=');
        // Splits at the first '=', so the text may itself hold '='. "=x" (no code) is refused
        // here; "de=" passes and is refused later by SentenceProblem as empty.
        if (eq == std::string::npos || eq == 0) {
            FailUsage("--progress-text-for " + pair + ": give LANG=TEXT, as in de=\"...\"");
        }
        o.sentences.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    }
    return o;
}

LanguagePlan PlanLanguages(const LanguageOptions& o, const std::string& plainSentence, bool branded,
                           const std::vector<std::pair<std::string, std::string>>& versionStrings,
                           std::string* englishSentence) {
    std::string productName;
    // No break, so the last ProductName entry wins.
    for (const auto& kv : versionStrings) {
        if (kv.first == "ProductName") {
            productName = kv.second;
        }
    }
    LanguagePlan plan;
    // "en" starts out carried, so --progress-text-for en is accepted even when --languages leaves
    // English out.
    std::set<std::string> listed, carried = {"en"};  // English is the stub's own
    if (o.hasLanguages) {
        for (size_t start = 0;;) {
            size_t comma = o.languages.find(',', start);
            // Example: "de,fr" yields "de" then "fr". An empty list, or a stray comma as in "de,",
            // yields an empty code that KnownLanguage rejects.
            std::string code = o.languages.substr(start, comma - start);
            const LanguageTexts& language = KnownLanguage(code, "--languages");
            if (!listed.insert(code).second) {
                FailBad("--languages: " + code + " is given twice");
            }
            // English is checked and counted as listed but never added to plan.carried, since the
            // stub already holds it.
            if (code != "en") {
                plan.carried.push_back(&language);
                carried.insert(code);
            }
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    } else {
        // Without --languages, every built-in language is carried.
        for (const LanguageTexts& l : BuiltInLanguages()) {
            carried.insert(l.code);
            if (l.code != "en") {
                plan.carried.push_back(&l);
            }
        }
    }
    // Each language's own sentence by the rules of English: the one given
    // for everybody, else the product's, else one that names no product,
    // else the bootstrapper's own.
    for (const LanguageTexts* l : plan.carried) {
        std::string sentence = l->texts.at("sentence");
        if (!plainSentence.empty()) {
            sentence = plainSentence;
        } else if (branded) {
            // As in English: a product name that would not fit this
            // language's window leaves the product unnamed there.
            std::string named = WithProduct(l->texts.at("product_sentence"), productName);
            std::u16string wide;
            bool fits =
                !productName.empty() && Utf8ToUtf16(named, &wide) && SentenceProblem(wide).empty();
            sentence = fits ? named : l->texts.at("neutral_sentence");
        }
        // These defaults are set first so that a --progress-text-for sentence below replaces them.
        plan.sentences[l->code] = sentence;
    }
    std::set<std::string> given;
    for (const auto& kv : o.sentences) {
        const std::string option = "--progress-text-for " + kv.first;
        KnownLanguage(kv.first, option);
        // Checked after KnownLanguage, so an unknown code reports the unknown language first.
        if (!carried.count(kv.first)) {
            FailBad(option + ": the setup does not carry " + kv.first + " (add it to --languages)");
        }
        if (!given.insert(kv.first).second) {
            FailBad(option + ": a sentence for " + kv.first + " is given twice");
        }
        std::u16string wide;
        if (!Utf8ToUtf16(kv.second, &wide)) {
            FailBad(option + " is not valid UTF-8");
        }
        std::string problem = SentenceProblem(wide);
        if (!problem.empty()) {
            FailBad(option + " cannot be the window's sentence: " + problem);
        }
        // The English sentence goes to the caller rather than the plan, as English is not among
        // plan.carried.
        if (kv.first == "en") {
            *englishSentence = kv.second;
        } else {
            plan.sentences[kv.first] = kv.second;
        }
    }
    return plan;
}

bool StubCanCarryLanguages(const std::vector<unsigned char>& stub) {
    PeImage image;
    // A stub with a security directory entry is refused.
    if (!ParsePeImage(stub.data(), stub.size(), &image) ||
        GetPeDirectory(&image, kPeDirSecurity).virtualAddress != 0) {
        return false;
    }
    // Its resources must be able to grow: the last section in the image and
    // in the file, with nothing behind (what BrandStub checks and refuses).
    PeDataDirectory dir = GetPeDirectory(&image, kPeDirResource);
    int found = -1;
    uint64_t rawEnd = 0;
    for (int i = 0; i < image.sectionCount; ++i) {
        PeSection s;
        if (!GetPeSection(stub.data(), stub.size(), &image, i, &s)) {
            return false;
        }
        if (s.virtualAddress == dir.virtualAddress && dir.virtualAddress != 0) {
            found = i;
        }
        rawEnd = std::max<uint64_t>(rawEnd, uint64_t(s.pointerToRawData) + s.sizeOfRawData);
    }
    // found stays -1 when no section starts at the resource directory, which never equals a real
    // last index. rawEnd must also reach the file's end, so nothing trails the sections.
    if (found != image.sectionCount - 1 || rawEnd != stub.size()) {
        return false;
    }
    PeSection last;
    GetPeSection(stub.data(), stub.size(), &image, found, &last);
    if (uint64_t(last.pointerToRawData) + last.sizeOfRawData != rawEnd) {
        return false;
    }
    ResourceNode root;
    std::string error;
    if (!ReadResourceTree(stub.data(), stub.size(), image, &root, &error)) {
        return false;
    }
    const ResourceNode* dialogs = FindResource(root, kResourceDialog);
    // The stub must also hold a dialog resource numbered 102.
    return dialogs != nullptr && FindResource(*dialogs, 102) != nullptr;
}

}  // namespace kivpack
