#include "container/setup_texts.h"

#include "container/setup_messages.h"

namespace {

// Each language the bootstrapper can be given that is not its own, read
// through the one that serves it.
const unsigned short kStandIns[][2] = {
    {0x0816, 0x0416},  // Portuguese (Portugal) -> Portuguese (Brazil)
    {0x0c04, 0x0404},  // Chinese (Hong Kong) -> Traditional
    {0x1404, 0x0404},  // Chinese (Macao) -> Traditional
    {0x7c04, 0x0404},  // Chinese, Traditional neutral -> Traditional
    {0x1004, 0x0804},  // Chinese (Singapore) -> Simplified
    {0x0004, 0x0804},  // Chinese, Simplified neutral -> Simplified
};

// The English texts, indexed as the TEXTS resource is. "\1" is the path
// marker.
const char* const kEnglish[kSetupFailureCount] = {
    KIV_SETUP_CAPTION,    KIV_MSG_CANNOT_OPEN_PREFIX "\1.",
    KIV_MSG_DAMAGED,      KIV_MSG_NO_IMAGE,
    KIV_MSG_NO_TEMP_FILE, KIV_MSG_COPY_FAILED,
    KIV_MSG_LOAD_FAILED,  KIV_MSG_START_FAILED,
    KIV_MSG_NO_ENTRY,     KIV_MSG_WRITE_FAILED,
};

unsigned Unit(const unsigned char* bytes, unsigned at) {
    return bytes[at] | unsigned(bytes[at + 1]) << 8;
}

}  // namespace

unsigned short ChooseSetupLanguage(unsigned short user, int (*carries)(unsigned short)) {
    // English users get the built-in texts even from a setup that carries
    // a variant of English. A neutral language (primary 0) stands for "the
    // system's choice" to FindResourceExW, which is never asked for.
    unsigned primary = user & 0x3ff;
    if (primary == 0x09 || primary == 0) {
        return 0;
    }
    unsigned short tried[3] = {user, user, (unsigned short)((user & 0x3ff) | 0x400)};
    for (const auto& pair : kStandIns) {
        if (pair[0] == user) {
            tried[1] = pair[1];
        }
    }
    for (unsigned short language : tried) {
        if (carries(language)) {
            return language;
        }
    }
    return 0;
}

void ComposeSetupText(const unsigned char* texts, unsigned textsSize, unsigned index,
                      const char* english, const char16_t* path, char16_t* out, unsigned size) {
    // The text's first byte, once its terminator is known to lie inside the
    // resource (an odd byte at the end is never read); 0: not carried.
    unsigned start = 0;
    if (texts != nullptr && textsSize >= kSetupTextsHeaderSize && index < Unit(texts, 2)) {
        unsigned end = textsSize & ~1u, begin = kSetupTextsHeaderSize, skipped = 0;
        for (unsigned at = begin; at < end; at += 2) {
            if (Unit(texts, at) == 0) {
                if (skipped == index) {
                    start = begin;
                    break;
                }
                ++skipped;
                begin = at + 2;
            }
        }
    }
    unsigned n = 0;
    for (unsigned i = 0;; ++i) {
        unsigned c = start ? Unit(texts, start + 2 * i) : (unsigned char)english[i];
        if (c == 0) {
            break;
        }
        if (c == kSetupTextPathMarker) {
            for (unsigned j = 0; path != nullptr && path[j] != 0 && n + 1 < size; ++j) {
                out[n++] = path[j];
            }
        } else if (n + 1 < size) {
            out[n++] = char16_t(c);
        }
    }
    out[n] = 0;
}

const char* EnglishSetupText(unsigned index) {
    return index < unsigned(kSetupFailureCount) ? kEnglish[index] : "";
}

int SetupTextsRightToLeft(const unsigned char* texts, unsigned textsSize) {
    return texts != nullptr && textsSize >= kSetupTextsHeaderSize &&
           (Unit(texts, 0) & kSetupTextsRightToLeft) != 0;
}
