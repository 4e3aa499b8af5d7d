// kivpack build's language options: --languages CODES and
// --progress-text-for LANG=TEXT, and the plan of what the setup carries.
#ifndef KIV_TOOLS_KIVPACK_LANGUAGE_OPTIONS_H
#define KIV_TOOLS_KIVPACK_LANGUAGE_OPTIONS_H

#include <string>
#include <vector>

#include "tools/kivpack/options.h"
#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/resources/setup_languages.h"

namespace kivpack {

struct LanguageOptions {
    bool hasLanguages = false;
    std::string languages;                                       // as given: "de,fr,ja"
    std::vector<std::pair<std::string, std::string>> sentences;  // LANG, TEXT as given
    // Whether the vendor asked for languages at all: then a stub that cannot
    // carry them fails the build rather than going without.
    bool given() const { return hasLanguages || !sentences.empty(); }
};

// Takes the options; a --progress-text-for that is not LANG=TEXT with a
// LANG is a usage error (exit 2).
LanguageOptions TakeLanguageOptions(const ParsedOptions& args);

// The languages and sentences a build carries, given its options and the
// sentence rules of English: `plainSentence` is --progress-text's text (or
// empty), `branded` says whether the build brands the setup, and
// `versionStrings` are its --version-string pairs: each language names the
// last ProductName where its sentence with that name fits the window, and no
// product where it does not. Fails the run (exit 1) for an unknown or repeated
// code, a sentence for a language the setup does not carry, and a sentence
// that --progress-text would refuse. *englishSentence gets the sentence
// given for "en", else stays as it is.
LanguagePlan PlanLanguages(const LanguageOptions& options, const std::string& plainSentence,
                           bool branded,
                           const std::vector<std::pair<std::string, std::string>>& versionStrings,
                           std::string* englishSentence);

// Whether `stub` is a bootstrapper that can carry languages: a PE image,
// unsigned, whose resource section is its last, with nothing behind, and
// whose resources read and hold dialog 102.
bool StubCanCarryLanguages(const std::vector<unsigned char>& stub);

}  // namespace kivpack

#endif
