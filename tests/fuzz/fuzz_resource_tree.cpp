// Fuzzes the resource tree reader and writer with whole program images.
//
// Checked beyond the sanitizers: a tree that reads is laid out afresh, and
// that section, put back in place of the original, reads as the same tree
// and lays out as the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/pe_image.h"
#include "tools/kivpack/resources/resource_tree.h"

static void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

using kivpack::ResourceNode;

static size_t CountNodes(const ResourceNode& n) {
    size_t count = 1;
    for (const ResourceNode& c : n.children) {
        count += CountNodes(c);
    }
    return count;
}

// Whether section `index` is where every RVA of [rva, rva + length) maps:
// no header and no earlier section claims any of them first.
static bool SectionOwns(const uint8_t* data, size_t size, const PeImage& image, int index,
                        uint32_t rva, uint64_t length) {
    if (rva < image.sizeOfHeaders) {
        return false;
    }
    for (int j = 0; j < index; ++j) {
        PeSection other;
        if (!GetPeSection(data, size, &image, j, &other)) {
            return false;
        }
        uint64_t start = other.virtualAddress, end = start + other.sizeOfRawData;
        if (start < rva + length && rva < end) {
            return false;
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PeImage image;
    if (!ParsePeImage(data, size, &image)) {
        return 0;
    }
    ResourceNode root;
    std::string error;
    if (!kivpack::ReadResourceTree(data, size, image, &root, &error)) {
        Check(!error.empty(), "a refusal without a reason");
        return 0;
    }
    // The written tree in a file of its own: a copy of the input whose
    // resource directory's section is the new layout, at the same RVA.
    PeDataDirectory dir = GetPeDirectory(&image, kPeDirResource);
    std::vector<unsigned char> section = kivpack::WriteResourceTree(root, dir.virtualAddress);
    std::vector<unsigned char> file(data, data + size);
    for (int i = 0; i < image.sectionCount; ++i) {
        PeSection s;
        if (!GetPeSection(data, size, &image, i, &s) || dir.virtualAddress != s.virtualAddress ||
            section.size() > s.sizeOfRawData ||
            uint64_t(s.pointerToRawData) + section.size() > size ||
            s.pointerToRawData < image.sectionTableOffset + 40u * image.sectionCount ||
            !SectionOwns(data, size, image, i, s.virtualAddress, section.size())) {
            continue;
        }
        std::copy(section.begin(), section.end(), file.begin() + s.pointerToRawData);
        ResourceNode again;
        // The data entries point into the new layout, inside this section.
        if (!kivpack::ReadResourceTree(file.data(), file.size(), image, &again, &error)) {
            std::fprintf(stderr, "the written tree: %s\n", error.c_str());
            Check(false, "a written tree reads");
        }
        Check(CountNodes(again) == CountNodes(root), "the same number of entries");
        Check(kivpack::WriteResourceTree(again, dir.virtualAddress) == section,
              "written twice, the same bytes");
        break;
    }
    return 0;
}
