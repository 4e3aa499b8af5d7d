// What setup.exe needs of the secondary setup it carries, checked where a
// mistake can still be mended: by `build` before it packs an image, and by
// `verify` on the images a setup holds. A program must be a Windows program
// that is no DLL; a library must be a 32-bit DLL (setup.exe is a 32-bit
// process and loads it into itself) that exports an entry named exactly
// "Setup". Anything else can only end in setup.exe's error box on the
// user's machine.
#ifndef KIV_TOOLS_KIVPACK_IMAGE_CHECK_H
#define KIV_TOOLS_KIVPACK_IMAGE_CHECK_H

#include <cstddef>
#include <string>

namespace kivpack {

enum class SecondaryKind { Program, Library };

// What is wrong with the `size` bytes at `bytes` as a secondary setup of
// `kind`: a sentence to follow the image's name ("is empty: give ..."),
// which says what to do. Empty when nothing is. `complete` is false when the
// bytes are only the image's beginning; the export table is then not looked
// at.
std::string SecondaryImageProblem(const unsigned char* bytes, size_t size, SecondaryKind kind,
                                  bool complete = true);

}  // namespace kivpack

#endif
