/*
 * Decides whether a stub reads the private folder flag: it takes the file version from the stub's
 * identity, splits it into four parts, and compares them with kPrivateFolderStubVersion.
 */
#include "tools/kivpack/resources/private_folder_stub.h"

#include <cstdint>

#include "tools/kivpack/resources/stub_branding.h"

namespace kivpack {

const unsigned short kPrivateFolderStubVersion[4] = {1, 0, 0, 2};

std::string PrivateFolderStubProblem(const std::vector<unsigned char>& stub) {
    StubIdentity identity = StubIdentityOf(stub);
    uint16_t parts[4];
    if (!identity.hasFileVersion || !ParseFourPartVersion(identity.fileVersion, parts)) {
        return "it has no version details";
    }
    for (int i = 0; i < 4; ++i) {
        if (parts[i] != kPrivateFolderStubVersion[i]) {
            return parts[i] > kPrivateFolderStubVersion[i]
                       ? std::string()
                       : "its version " + identity.fileVersion + " is older than 1.0.0.2";
        }
    }
    return std::string();
}

}  // namespace kivpack
