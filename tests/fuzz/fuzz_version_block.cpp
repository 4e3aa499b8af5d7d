// Fuzzes the version block reader and writer with whole version resources.
//
// Checked beyond the sanitizers: a block that reads is written again
// (unless it outgrows a 16-bit length), that writing reads back, and
// writing it once more gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kivpack/resources/version_block.h"

static void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivpack::VersionBlock root;
    if (!kivpack::ReadVersionBlock(data, size, &root)) {
        return 0;
    }
    std::string version;
    Check(kivpack::GetFileVersion(root, &version), "a read block without a file version");
    kivpack::GetVersionStrings(root, u"040904b0");
    std::vector<unsigned char> written = kivpack::WriteVersionBlock(root);
    if (written.empty()) {
        return 0;
    }
    kivpack::VersionBlock again;
    Check(kivpack::ReadVersionBlock(written.data(), written.size(), &again), "written reads");
    Check(kivpack::WriteVersionBlock(again) == written, "written twice, the same bytes");
    kivpack::SetVersionString(again, u"040904b0", u"ProductName", u"Fuzz");
    std::vector<unsigned char> changed = kivpack::WriteVersionBlock(again);
    kivpack::VersionBlock third;
    Check(changed.empty() || kivpack::ReadVersionBlock(changed.data(), changed.size(), &third),
          "a changed block reads");
    return 0;
}
