// Branding a setup: the product's own icon and version details in the copy
// of the stub that a build writes, and reading them back for `list`.
//
// Only the stub's resource section changes. It is read into a resource tree,
// changed, laid out afresh at whatever size it now needs, and put back in
// its place at the end of the image; the headers that describe its size are
// brought in line. That needs the resource section to be the image's last
// section, which is how setup.exe is linked.
#ifndef KIV_TOOLS_KIVPACK_STUB_BRANDING_H
#define KIV_TOOLS_KIVPACK_STUB_BRANDING_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/kivpack/resources/icon_file.h"
#include "tools/kivpack/resources/setup_config_resource.h"
#include "tools/kivpack/resources/setup_languages.h"

namespace kivpack {

// What to change. Empty means: copy the stub as it is.
struct Branding {
    std::vector<IconImage> icon;  // replaces icon group 101 and its images
    bool hasFileVersion = false;
    uint16_t fileVersion[4] = {};
    bool hasProductVersion = false;
    uint16_t productVersion[4] = {};
    // Version strings, in the order given; a later one wins over an earlier
    // one with the same key.
    std::vector<std::pair<std::string, std::string>> strings;
    // The application manifest (resource type 24, number 1), byte for byte;
    // empty: the stub's own is kept (it has none).
    std::string manifest;
    // The sentence of the progress window (UTF-8, checked with
    // SentenceProblem); empty: the stub's own is kept.
    std::string progressText;

    // The setup configuration record (WriteSetupConfig) for --wait and
    // --silent-switch; empty: none.
    std::vector<unsigned char> setupConfig;

    // The languages beside English the setup carries, and their sentences
    // (PutLanguageResources); none: the stub's resources say English only.
    LanguagePlan languages;

    // Whether the setup is to carry the product's icon or details: then the
    // version strings that name the bootstrapper's makers go (BrandStub).
    bool namesProduct() const {
        return !icon.empty() || hasFileVersion || hasProductVersion || !strings.empty();
    }
    bool empty() const {
        return !namesProduct() && setupConfig.empty() && manifest.empty() && progressText.empty() &&
               languages.carried.empty();
    }
};

// Reads "A.B.C.D" (four decimal numbers, each below 65536) into parts.
// Gives false for anything else.
bool ParseFourPartVersion(const std::string& text, uint16_t parts[4]);

// Gives the stub `stub` (named `stubName` in messages) with `branding`
// applied: the icon group 101 and the images it named replaced by the new
// images, the fixed part's versions and the "040904b0" strings of version
// block 1 set (--file-version also sets the FileVersion string as
// "A, B, C, D", and --product-version the ProductVersion string, unless a
// string of that key is given), the manifest put in as resource 24/1 in
// English (United States), and the text of control 1000 of dialog 102 set
// (its "&" doubled, so that the window shows it as given). The stub's
// strings that name the bootstrapper's makers do not stay: ProductName,
// CompanyName and LegalCopyright are left out unless given, and
// FileDescription, unless given, becomes "<ProductName> Setup" (just "Setup"
// without a product name); this holds for an icon alone too. The setup
// configuration is put in as resource KIVSETUP/CONFIG. Everything else in
// the resource tree is kept byte for byte; the code and data sections are
// not touched. The section sizes, the image size, the resource directory's
// entry, the size of initialised data and the checksum (when the stub has
// one) are recomputed.
//
// Fails the run (exit 1) when the stub cannot be branded safely: not a PE
// image, no resources, a resource section that is not the last one in the
// image and the file, data behind it (a certificate table: sign the built
// setup instead), a resource tree, version block or dialog that does not
// read, or no dialog 102 with a control 1000 for a new sentence.
std::vector<unsigned char> BrandStub(const std::vector<unsigned char>& stub,
                                     const std::string& stubName, const Branding& branding);

// What `list` shows about a setup's stub: the fixed file version ("1.0.0.1")
// and the ProductName string, each only when the stub has it.
struct StubIdentity {
    bool hasFileVersion = false;
    std::string fileVersion;
    bool hasProductName = false;
    std::string productName;      // UTF-8
    StubSetupConfig setupConfig;  // --wait and --silent-switch, as the stub reads them
    // Every string of the version details (the "040904b0" table, else the
    // first), keys and values in UTF-8, in their order.
    std::vector<std::pair<std::string, std::string>> versionStrings;
    // The requested execution level of the stub's manifest.
    bool hasExecutionLevel = false;
    std::string executionLevel;
    // The sentence that the window shows (control 1000 of dialog 102).
    bool hasProgressText = false;
    std::string progressText;  // UTF-8
    // The languages it speaks: "en", then those it carries.
    std::vector<std::string> languages = {"en"};
};

// Reads the identity of the stub at the start of `file` (`fileSize` bytes).
// Never fails: a stub that is not a PE image, or whose resources do not
// read, simply has none.
StubIdentity ReadStubIdentity(std::FILE* file, unsigned long long fileSize);

// The identity of the stub whose bytes (at least its headers and sections)
// are `stub`, on the same rules.
StubIdentity StubIdentityOf(const std::vector<unsigned char>& stub);

}  // namespace kivpack

#endif
