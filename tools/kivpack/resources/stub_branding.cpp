/*
 * Rewrites a PE stub's resource section so that it carries a product's icon, version details,
 * manifest, progress sentence, setup configuration and languages, and reads those details back.
 * BrandStub checks the image, then uses LastResourceSection to confirm that the resource section
 * is the last one in memory and in the file with nothing behind it. It reads the resource tree and
 * applies each non-empty part of the Branding through helpers that edit the tree in memory. It
 * then writes the tree again at the section's address and patches the headers that describe its
 * size. ReadStubIdentity reads the headers, then the bytes the sections span, and hands them to
 * StubIdentityOf, which prefers English (United States) entries and stops quietly at the first
 * part that does not read.
 */
#include "tools/kivpack/resources/stub_branding.h"

#include <algorithm>
#include <set>

#include "common/little_endian.h"

#include "container/pe_image.h"
#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/resources/dialog_text.h"
#include "tools/kivpack/resources/manifest.h"
#include "tools/kivpack/resources/resource_tree.h"
#include "tools/kivpack/support/text_utf16.h"
#include "tools/kivpack/resources/version_block.h"

namespace kivpack {

namespace {

// Resource numbers shared by branding and reading back, so StubIdentityOf looks exactly where
// BrandStub wrote.
enum : uint16_t {
    kIconGroupId = 101,
    kVersionId = 1,
    kEnglishUs = 0x0409,
    kManifestType = 24,
    kManifestId = 1,  // the manifest Windows reads when it starts a program
    kDialogId = 102,
    kSentenceControl = 1000,
};

// The string table that ApplyVersion writes and StubIdentityOf prefers; NewVersionBlock creates a
// table of the same key, so a fresh block and a rewritten one agree.
const std::u16string kStringTable = u"040904b0";

// The largest stub head `list` reads to find the resources: far beyond any
// bootstrapper, small enough to read whole.
const unsigned long long kMaxStubRead = 64ull << 20;

// StoreLe32 is given &out[at] with no bounds check, so at + 4 must not exceed out.size().
void Put32(std::vector<unsigned char>& out, uint64_t at, uint32_t v) {
    StoreLe32(&out[at], v);
}

// Zero is excluded explicitly because 0 & (0 - 1) is also 0; e.g. 512 & 511 is 0, so 512 passes.
bool IsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Rounds up to a multiple of `to`, which must be non-zero: Align(1000, 512) = 1511 / 512 * 512 =
// 1024.
uint64_t Align(uint64_t value, uint32_t to) {
    return (value + to - 1) / to * to;
}

// The comma-and-space form used for the FileVersion and ProductVersion strings, e.g. {1, 2, 3, 4}
// gives "1, 2, 3, 4".
std::string VersionText(const uint16_t parts[4]) {
    return std::to_string(parts[0]) + ", " + std::to_string(parts[1]) + ", " +
           std::to_string(parts[2]) + ", " + std::to_string(parts[3]);
}

// Fails the whole run on bad UTF-8, naming `what`; callers pass "" only for text made of digits,
// commas and spaces, which always converts.
std::u16string Wide(const std::string& text, const std::string& what) {
    std::u16string out;
    if (!Utf8ToUtf16(text, &out)) {
        FailBad(what + " is not valid UTF-8");
    }
    return out;
}

// The first language entry of resource type/id, or a new one in English
// (United States) when the resource does not exist.
ResourceNode& LanguageEntry(ResourceNode& root, uint16_t type, uint16_t id) {
    ResourceNode& name = ResourceWithId(ResourceWithId(root, type), id);
    // A name with no language entries, whether new or already there, gets an English (United
    // States) one, so callers always receive a node to fill.
    if (name.children.empty()) {
        return ResourceWithId(name, kEnglishUs);
    }
    return name.children.front();
}

// The icon ids that an icon group's bytes name.
std::set<uint16_t> IconIds(const std::vector<unsigned char>& group) {
    // Group bytes hold the entry count at offset 4 and 14-byte entries from offset 6, with the
    // icon id at offset 12 of each entry. With a count of 2, ids are read at offsets 18 and 32.
    // The count is followed only as far as whole entries fit in the bytes, so a short or lying
    // group yields fewer ids.
    std::set<uint16_t> ids;
    if (group.size() < 6) {
        return ids;
    }
    size_t count = LoadLe16(&group[4]);
    for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
        ids.insert(LoadLe16(&group[6 + 14 * i + 12]));
    }
    return ids;
}

// Drops group 101 and those of its images no other group names, then numbers the new images from
// the lowest free ids upward from 1. For example, with icons 1 and 3 still in use, three images
// get 2, 4 and 5. The images and the new group take the old group's language when it was numeric.
void ReplaceIcon(ResourceNode& root, const std::vector<IconImage>& images) {
    ResourceNode& icons = ResourceWithId(root, kResourceIcon);
    ResourceNode& groups = ResourceWithId(root, kResourceIconGroup);
    uint16_t language = kEnglishUs;
    if (ResourceNode* old = FindResource(groups, kIconGroupId)) {
        if (!old->children.empty() && !old->children.front().named) {
            language = old->children.front().id;
        }
        // The old group's images go with it, unless another group shows them.
        std::set<uint16_t> dropped, kept;
        for (const ResourceNode& lang : old->children) {
            std::set<uint16_t> ids = IconIds(lang.data);
            dropped.insert(ids.begin(), ids.end());
        }
        // The old group is removed before the survivors are scanned, so its own ids do not count
        // as kept.
        RemoveResource(groups, kIconGroupId);
        for (const ResourceNode& group : groups.children) {
            for (const ResourceNode& lang : group.children) {
                std::set<uint16_t> ids = IconIds(lang.data);
                kept.insert(ids.begin(), ids.end());
            }
        }
        for (uint16_t id : dropped) {
            if (!kept.count(id)) {
                RemoveResource(icons, id);
            }
        }
    }
    std::vector<uint16_t> ids;
    uint16_t next = 1;
    for (const IconImage& image : images) {
        // The check at 0xffff stops `next` from wrapping to 0 and reusing numbers.
        while (FindResource(icons, next) != nullptr) {
            if (next == 0xffff) {
                FailBad("no icon numbers are left for the new images");
            }
            ++next;
        }
        ResourceNode& entry = ResourceWithId(ResourceWithId(icons, next), language);
        entry.data = image.bytes;
        ids.push_back(next);
    }
    // MakeIconGroup gets the ids in image order, so image i is named by ids[i].
    ResourceWithId(ResourceWithId(groups, kIconGroupId), language).data =
        MakeIconGroup(images, ids);
}

// Edits version resource 1 in its first language, or in a new English entry, starting from
// NewVersionBlock when the entry is empty. Strings are set in order, and SetVersionString
// overwrites. As a result, a given "FileVersion" string replaces the one made from --file-version,
// and a later duplicate key replaces an earlier one.
void ApplyVersion(ResourceNode& root, const std::string& stubName, const Branding& b) {
    ResourceNode& entry = LanguageEntry(root, kResourceVersion, kVersionId);
    VersionBlock block;
    if (entry.data.empty()) {
        block = NewVersionBlock();
    } else if (!ReadVersionBlock(entry.data.data(), entry.data.size(), &block)) {
        FailBad(stubName + ": its version block is malformed");
    }
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    if (b.hasFileVersion) {
        SetFixedVersion(block, false, b.fileVersion);
        strings.emplace_back(u"FileVersion", Wide(VersionText(b.fileVersion), ""));
    }
    if (b.hasProductVersion) {
        SetFixedVersion(block, true, b.productVersion);
        strings.emplace_back(u"ProductVersion", Wide(VersionText(b.productVersion), ""));
    }
    std::set<std::u16string> given;
    std::u16string productName;
    for (const auto& kv : b.strings) {
        strings.emplace_back(Wide(kv.first, "version string key " + kv.first),
                             Wide(kv.second, "the value of version string " + kv.first));
        // `given` holds the UTF-16 keys, matching the keys RemoveVersionString and the
        // FileDescription check test against.
        given.insert(strings.back().first);
        if (strings.back().first == u"ProductName") {
            // With several ProductName entries, the last one wins, as it does when the strings are
            // set.
            productName = strings.back().second;
        }
    }
    // The stub's own strings name the bootstrapper and its makers; in a
    // setup that carries the product's details they would pass for the
    // product's. Those not given are left out; the description, unless
    // given, is made from the product's name.
    for (const char16_t* key : {u"ProductName", u"CompanyName", u"LegalCopyright"}) {
        // Only keys not given are removed; given ones are set again below.
        if (!given.count(key)) {
            RemoveVersionString(block, key);
        }
    }
    // With ProductName "Foo" this gives "Foo Setup"; with none it gives "Setup". A ProductName
    // left in the stub does not count, because only given strings fill productName.
    if (!given.count(u"FileDescription")) {
        strings.emplace_back(u"FileDescription",
                             productName.empty() ? u"Setup" : productName + u" Setup");
    }
    for (const auto& kv : strings) {
        SetVersionString(block, kStringTable, kv.first, kv.second);
    }
    entry.data = WriteVersionBlock(block);
    // WriteVersionBlock gives empty bytes when the block passes its 16-bit length.
    if (entry.data.empty()) {
        FailBad("the version strings are too long: a version block holds at most 65535 bytes");
    }
}

// The manifest replaces any the stub has, in whatever language.
void SetManifest(ResourceNode& root, const std::string& manifest) {
    ResourceNode& type = ResourceWithId(root, kManifestType);
    // RemoveResource takes every language of 24/1, so an old manifest in another language cannot
    // remain beside the new English one.
    RemoveResource(type, kManifestId);
    ResourceWithId(ResourceWithId(type, kManifestId), kEnglishUs)
        .data.assign(manifest.begin(), manifest.end());
}

// Fails when dialog 102 is missing or has no languages. Otherwise it edits the English entry's
// bytes in place, or the first language's bytes when there is no English entry.
void SetSentence(ResourceNode& root, const std::string& stubName, const std::string& text) {
    ResourceNode* dialogs = FindResource(root, kResourceDialog);
    ResourceNode* dialog = dialogs ? FindResource(*dialogs, kDialogId) : nullptr;
    if (dialog == nullptr || dialog->children.empty()) {
        FailBad(stubName + " has no dialog 102 to put the sentence in");
    }
    // The stub's own dialog is English; a setup's translations of it are
    // others' (PutLanguageResources).
    ResourceNode* english = FindResource(*dialog, kEnglishUs);
    std::string error;
    if (!ReplaceControlText((english ? english : &dialog->children.front())->data, kSentenceControl,
                            ControlText(Wide(text, "the sentence")), &error)) {
        FailBad(stubName + ": " + error);
    }
}

// The section's position in the section table, used to find its header bytes for patching, and a
// copy of that header as read.
struct ResourceSection {
    int index;
    PeSection header;
};

// The section that holds the resource tree, checked to be the last one in
// the image and in the file, with nothing behind it.
ResourceSection LastResourceSection(const std::vector<unsigned char>& stub,
                                    const std::string& stubName, const PeImage& image) {
    // A resource directory address of 0 means the image has no resources.
    PeDataDirectory dir = GetPeDirectory(&image, kPeDirResource);
    if (dir.virtualAddress == 0) {
        FailBad(stubName + " has no resources to brand");
    }
    // A security directory entry means a certificate table follows the image; rewriting the file
    // would invalidate it.
    if (GetPeDirectory(&image, kPeDirSecurity).virtualAddress != 0) {
        FailBad(stubName +
                " is signed, and branding would break its signature: brand an "
                "unsigned stub and sign the built setup");
    }
    ResourceSection found{-1, {}};
    // The tree must begin exactly at a section's start, because BrandStub writes the new tree from
    // that section's raw data offset.
    for (int i = 0; i < image.sectionCount; ++i) {
        PeSection s;
        GetPeSection(stub.data(), stub.size(), &image, i, &s);
        if (s.virtualAddress == dir.virtualAddress) {
            found = {i, s};
        }
    }
    if (found.index < 0) {
        FailBad(stubName + ": its resource tree does not start a section of its own");
    }
    const PeSection& r = found.header;
    uint64_t rawEnd = uint64_t(r.pointerToRawData) + r.sizeOfRawData;
    // The section must have raw data that lies wholly inside the stub.
    bool last = r.sizeOfRawData > 0 && rawEnd <= stub.size();
    for (int i = 0; i < image.sectionCount && last; ++i) {
        PeSection s;
        GetPeSection(stub.data(), stub.size(), &image, i, &s);
        // Every other section must start lower in memory and end in the file no later than this
        // one begins. For example, with this section's raw data at 0x5000, another at 0x4800 of
        // size 0x900 ends at 0x5100 and fails.
        if (i != found.index &&
            (s.virtualAddress >= r.virtualAddress ||
             (s.sizeOfRawData > 0 &&
              uint64_t(s.pointerToRawData) + s.sizeOfRawData > r.pointerToRawData))) {
            last = false;
        }
    }
    if (!last) {
        FailBad(stubName +
                ": its resource section is not the last section, so it cannot grow "
                "(link the stub with its resources last)");
    }
    // BrandStub rebuilds the file only up to the section's new end, so any trailing bytes would be
    // lost.
    if (rawEnd != stub.size()) {
        FailBad(stubName + ": " + std::to_string(stub.size() - rawEnd) +
                " bytes follow its resource section (debug symbols or a signature?), which "
                "branding would cut off");
    }
    return found;
}

}  // namespace

bool ParseFourPartVersion(const std::string& text, uint16_t parts[4]) {
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') {
                return false;
            }
            ++at;
        }
        uint32_t value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + uint32_t(text[at] - '0');
            if (value > 0xffff) {
                return false;
            }
            ++at;
            ++digits;
        }
        if (digits == 0) {
            return false;
        }
        parts[i] = uint16_t(value);
    }
    return at == text.size();
}

// Every check that can fail on the stub's layout runs before the tree is changed. The tree is then
// edited, written, and patched into a copy of the stub.
std::vector<unsigned char> BrandStub(const std::vector<unsigned char>& stub,
                                     const std::string& stubName, const Branding& branding) {
    PeImage image;
    if (!ParsePeImage(stub.data(), stub.size(), &image)) {
        FailBad(stubName + " is not a PE image, so it cannot be branded");
    }
    // Being a power of two also rules out zero, which Align would divide by.
    if (!IsPowerOfTwo(image.fileAlignment) || !IsPowerOfTwo(image.sectionAlignment)) {
        FailBad(stubName + ": its section alignments are not powers of two");
    }
    ResourceSection section = LastResourceSection(stub, stubName, image);

    ResourceNode root;
    std::string error;
    if (!ReadResourceTree(stub.data(), stub.size(), image, &root, &error)) {
        FailBad(stubName + ": its resources do not read: " + error);
    }
    if (!branding.icon.empty()) {
        ReplaceIcon(root, branding.icon);
    }
    if (branding.namesProduct()) {
        ApplyVersion(root, stubName, branding);
    }
    if (!branding.setupConfig.empty()) {
        PutSetupConfigResource(root, branding.setupConfig);
    }
    if (!branding.manifest.empty()) {
        SetManifest(root, branding.manifest);
    }
    if (!branding.progressText.empty()) {
        SetSentence(root, stubName, branding.progressText);
    }
    if (!branding.languages.carried.empty() &&
        !PutLanguageResources(root, branding.languages, &error)) {
        FailBad(stubName + " cannot carry its languages: " + error);
    }

    const PeSection& r = section.header;
    // The tree is laid out for the section's virtual address, since resource data entries hold
    // relative virtual addresses.
    std::vector<unsigned char> tree = WriteResourceTree(root, r.virtualAddress);
    // Example: a tree of 0x1234 bytes with file alignment 0x200 gives rawSize 0x1400. At address
    // 0x8000 with section alignment 0x1000, the image size is Align(0x9234, 0x1000) = 0xA000. That
    // image size is right only because the resource section is last in memory.
    uint64_t rawSize = Align(tree.size(), image.fileAlignment);
    uint64_t imageSize = Align(uint64_t(r.virtualAddress) + tree.size(), image.sectionAlignment);
    if (uint64_t(r.pointerToRawData) + rawSize >= (1ull << 31) || imageSize > 0xffffffffu) {
        FailBad("the branded stub would be 2 GiB or more");
    }

    // The copy keeps everything before the old section's raw data, drops the old section, appends
    // the new tree and pads it with zeros to rawSize.
    std::vector<unsigned char> out(stub.begin(), stub.begin() + r.pointerToRawData);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(r.pointerToRawData + rawSize, 0);

    // The header fields patched are the section's virtual size and raw size, the resource
    // directory's size (each directory entry is 8 bytes, its size at +4), and the image size.
    uint64_t header = image.sectionTableOffset + uint64_t(kPeSectionHeaderSize) * section.index;
    Put32(out, header + 8, uint32_t(tree.size()));  // VirtualSize
    Put32(out, header + 16, uint32_t(rawSize));     // SizeOfRawData
    Put32(out, image.dataDirectoryOffset + 8 * kPeDirResource + 4, uint32_t(tree.size()));
    Put32(out, image.sizeOfImageOffset, uint32_t(imageSize));
    // The initialised-data total changes by the difference between old and new raw sizes, e.g.
    // 0x1000 to 0x1400 adds 0x400.
    if (r.characteristics & 0x40) {  // IMAGE_SCN_CNT_INITIALIZED_DATA
        Put32(out, image.sizeOfInitializedDataOffset,
              uint32_t(image.sizeOfInitializedData - r.sizeOfRawData + rawSize));
    }
    // A stub without a checksum keeps none; one with a checksum gets the
    // checksum of what it now is.
    if (image.checkSum != 0) {
        // The checksum is computed last, after every other write, because it covers the whole
        // output.
        Put32(out, image.checkSumOffset,
              ComputePeChecksum(out.data(), out.size(), image.checkSumOffset));
    }
    return out;
}

// Reads in two steps: first 4096 bytes for the headers, then up to the farthest section end,
// capped by kMaxStubRead and fileSize, so bytes after the stub are not read. Any seek, read or
// parse failure returns the default identity, which has languages {"en"} and nothing else.
StubIdentity ReadStubIdentity(std::FILE* file, unsigned long long fileSize) {
    StubIdentity identity;
    auto readHead = [&](unsigned long long n, std::vector<unsigned char>* head) {
        // Clamping to fileSize lets a file shorter than 4096 bytes still be read whole; each call
        // seeks back to the start.
        head->resize(size_t(std::min(n, fileSize)));
        return std::fseek(file, 0, SEEK_SET) == 0 &&
               std::fread(head->data(), 1, head->size(), file) == head->size();
    };
    std::vector<unsigned char> head;
    PeImage image;
    if (!readHead(4096, &head) || !ParsePeImage(head.data(), head.size(), &image)) {
        return identity;
    }
    // The headers are in; now as much of the file as the sections span.
    unsigned long long end = head.size();
    for (int i = 0; i < image.sectionCount; ++i) {
        PeSection s;
        // Sections whose headers do not fit in the head read so far are skipped.
        if (GetPeSection(head.data(), head.size(), &image, i, &s)) {
            end = std::max(end, (unsigned long long)s.pointerToRawData + s.sizeOfRawData);
        }
    }
    if (!readHead(std::min(end, kMaxStubRead), &head)) {
        return identity;
    }
    return StubIdentityOf(head);
}

// Fields are filled in order: setup configuration, languages, manifest level, sentence, then
// version details. A version block that does not read ends the search but keeps what was already
// found.
StubIdentity StubIdentityOf(const std::vector<unsigned char>& head) {
    StubIdentity identity;
    PeImage image;
    if (!ParsePeImage(head.data(), head.size(), &image)) {
        return identity;
    }
    ResourceNode root;
    std::string error;
    if (!ReadResourceTree(head.data(), head.size(), image, &root, &error)) {
        return identity;
    }
    identity.setupConfig = FindSetupConfigResource(root);
    identity.languages = CarriedLanguageCodes(root);
    // The bytes of resource type/id in English (United States), else in its
    // first language, or null.
    auto resource = [&root](uint16_t type, uint16_t id) -> const std::vector<unsigned char>* {
        const ResourceNode* t = FindResource(root, type);
        const ResourceNode* name = t ? FindResource(*t, id) : nullptr;
        const ResourceNode* english = name ? FindResource(*name, kEnglishUs) : nullptr;
        if (english != nullptr) {
            return &english->data;  // not a translation's
        }
        return name && !name->children.empty() ? &name->children.front().data : nullptr;
    };
    if (const std::vector<unsigned char>* manifest = resource(kManifestType, kManifestId)) {
        identity.hasExecutionLevel =
            ReadExecutionLevel(manifest->data(), manifest->size(), &identity.executionLevel);
    }
    std::u16string sentence;
    if (const std::vector<unsigned char>* dialog = resource(kResourceDialog, kDialogId)) {
        if (ReadControlText(dialog->data(), dialog->size(), kSentenceControl, &sentence)) {
            identity.hasProgressText = true;
            identity.progressText = Utf16ToUtf8(ShownText(sentence));
        }
    }
    const std::vector<unsigned char>* data = resource(kResourceVersion, kVersionId);
    VersionBlock block;
    if (data == nullptr || !ReadVersionBlock(data->data(), data->size(), &block)) {
        return identity;
    }
    identity.hasFileVersion = GetFileVersion(block, &identity.fileVersion);
    // GetVersionStrings falls back to the first table when "040904b0" is missing.
    for (const auto& kv : GetVersionStrings(block, kStringTable)) {
        identity.versionStrings.emplace_back(Utf16ToUtf8(kv.first), Utf16ToUtf8(kv.second));
    }
    std::u16string product;
    // GetVersionString also searches every table for the key when the preferred table lacks it.
    if (GetVersionString(block, kStringTable, u"ProductName", &product)) {
        identity.hasProductName = true;
        identity.productName = Utf16ToUtf8(product);
    }
    return identity;
}

}  // namespace kivpack
