// The texts of the bootstrapper in the user's language: how a setup carries
// them, how the language is chosen, and how one text is put together.
//
// kivpack writes one resource of type "KIVSETUP", name "TEXTS" per language
// a setup carries, in that language's id. Its bytes, all little-endian:
//
//   u16 flags   bit 0: the language reads right to left
//   u16 count   how many texts follow
//   count texts, each UTF-16 and ended by a zero unit
//
// Text 0 is the caption of the box; text n (1 and up) is the box text of
// SetupFailure n. A path goes where a text holds kSetupTextPathMarker. The
// window's sentence is not among them: the setup carries its dialog 102 in
// the same language. English is built into the bootstrapper and never
// carried; a text that a resource lacks is shown in English.
#ifndef KIV_CONTAINER_SETUP_TEXTS_H
#define KIV_CONTAINER_SETUP_TEXTS_H

#include "container/setup_failure.h"

#define KIV_TEXTS_RESOURCE_TYPE "KIVSETUP"
#define KIV_TEXTS_RESOURCE_NAME "TEXTS"

enum : unsigned short {
    kSetupTextPathMarker = 1,    // stands for the path in a carried text
    kSetupTextsRightToLeft = 1,  // the flags bit
    kSetupTextsHeaderSize = 4,
    kEnglishUsLanguage = 0x0409,
};

// Which carried language serves a user whose language id is `user`: `user`
// itself, else its stand-in (Portuguese (Portugal) reads Portuguese (Brazil),
// Chinese of Hong Kong, Macao and Taiwan reads Traditional, of Singapore and
// the neutral Simplified form reads Simplified), else the primary language
// in its default form. `carries` says whether the setup holds the texts of
// a language id. Gives that language's id, or 0 for the built-in English,
// also for every English user whatever the setup carries and for a neutral
// language id (which would ask the system to choose).
unsigned short ChooseSetupLanguage(unsigned short user, int (*carries)(unsigned short language));

// Writes text `index` (0: the caption, n: SetupFailure n) into `out`, of
// `size` units (at least 1), zero-terminated and cut to fit: taken from the
// TEXTS resource at `texts` (`textsSize` bytes; null: none), or, when that
// does not hold it whole, from `english`. `path` (may be null) replaces
// every path marker. The resource is read as untrusted bytes: nothing
// outside them is read, whatever they claim.
void ComposeSetupText(const unsigned char* texts, unsigned textsSize, unsigned index,
                      const char* english, const char16_t* path, char16_t* out, unsigned size);

// The built-in English text `index` (as ComposeSetupText numbers them), its
// path marker in place; "" past the last failure.
const char* EnglishSetupText(unsigned index);

// Whether the TEXTS resource at `texts` asks for right-to-left reading.
int SetupTextsRightToLeft(const unsigned char* texts, unsigned textsSize);

#endif
