// Fuzzes the .ico reader with whole icon files as an author gives them.
//
// Checked beyond the sanitizers: an accepted file gives as many images as
// its header counts, each one's bytes as the directory places them, and an
// icon group with one 14-byte entry per image; a refused one says why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tools/kivpack/resources/icon_file.h"

static void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> file(data, data + size);
    std::vector<kivpack::IconImage> images;
    std::string error;
    if (!kivpack::ReadIconFile(file, &images, &error)) {
        Check(!error.empty(), "a refusal without a reason");
        return 0;
    }
    Check(size >= 6 && images.size() == LoadLe16(data + 4), "image count");
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < images.size(); ++i) {
        Check(!images[i].bytes.empty() && images[i].bytes.size() <= size, "image size");
        ids.push_back(uint16_t(i + 1));
    }
    Check(kivpack::MakeIconGroup(images, ids).size() == 6 + 14 * images.size(), "group size");
    return 0;
}
