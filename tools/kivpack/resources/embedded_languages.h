// The language files of resources/languages/, embedded when kivpack is
// built (embed_languages.cmake), English first.
#ifndef KIV_TOOLS_KIVPACK_EMBEDDED_LANGUAGES_H
#define KIV_TOOLS_KIVPACK_EMBEDDED_LANGUAGES_H

#include <cstddef>

namespace kivpack {

struct EmbeddedLanguageFile {
    const char* code;  // the file's name without ".txt"
    const unsigned char* bytes;
    size_t size;
};

extern const EmbeddedLanguageFile kEmbeddedLanguageFiles[];
extern const size_t kEmbeddedLanguageFileCount;

}  // namespace kivpack

#endif
