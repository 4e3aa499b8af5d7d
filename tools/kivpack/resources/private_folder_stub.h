// Whether a stub can be given a private extraction folder. The flag lives in
// the setup configuration record, and a stub made before the flag existed
// ignores a record with a flag it does not know as a whole, --wait and
// --silent-switch included; kivpack refuses to build such a setup rather
// than ship one that silently does less than it was built to do.
#ifndef KIV_TOOLS_KIVPACK_PRIVATE_FOLDER_STUB_H
#define KIV_TOOLS_KIVPACK_PRIVATE_FOLDER_STUB_H

#include <string>
#include <vector>

namespace kivpack {

// The first version of the stub's own version details that reads the
// private folder flag.
extern const unsigned short kPrivateFolderStubVersion[4];

// Gives an empty string when `stub` reads the private folder flag (its fixed
// file version is kPrivateFolderStubVersion or later); otherwise what to say
// about it: its file version, or that it has none.
std::string PrivateFolderStubProblem(const std::vector<unsigned char>& stub);

}  // namespace kivpack

#endif
