// Fuzzes the manifest check with whole manifest files.
//
// Checked beyond the sanitizers: the check is deterministic, an execution
// level is read only from a manifest that passes, and a manifest that passes
// still passes behind a byte order mark.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kivpack/resources/manifest.h"

static void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem = kivpack::ManifestProblem(data, size);
    Check(problem == kivpack::ManifestProblem(data, size), "the same verdict twice");
    std::string level;
    bool hasLevel = kivpack::ReadExecutionLevel(data, size, &level);
    Check(!hasLevel || problem.empty(), "a level from a refused manifest");
    if (problem.empty() && !(size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)) {
        std::vector<unsigned char> marked = {0xEF, 0xBB, 0xBF};
        marked.insert(marked.end(), data, data + size);
        Check(kivpack::ManifestProblem(marked.data(), marked.size()).empty() ||
                  marked.size() > size_t(kivpack::kMaxManifestSize),
              "a byte order mark changes the verdict");
    }
    return 0;
}
