/*
 * Reads a PE image's resource directory into a tree of ResourceNode, writes such a tree back as
 * the bytes of a resource section, and edits a directory's children. Reader walks the type, name
 * and language levels recursively from the directory's first byte, bounding each offset by the
 * section's raw data and the totals of entries and bytes. WriteResourceTree works in two passes,
 * placing every directory, data entry, name and data block and then writing them, with Ordered
 * giving both passes the same child order. The find, insert and remove helpers change children in
 * place, inserting new ones before the first later sibling.
 */
#include "tools/kivpack/resources/resource_tree.h"

#include <algorithm>
#include <unordered_map>

#include "common/little_endian.h"

namespace kivpack {

namespace {

// Sizes of the on-disk records: a directory header, each entry after it, and a data entry.
enum {
    kDirectoryHeaderSize = 16,
    kDirectoryEntrySize = 8,
    kDataEntrySize = 16,
    // Far beyond any real program's resources; bounds what shared
    // subdirectories in a hostile tree could make us copy.
    kMaxEntries = 1 << 16,
    // 256 MiB of resource data in total.
    kMaxDataBytes = 256 << 20,
};
// Type, name and language: directories at depths 0 and 1, data entries below depth 2.
const int kLevels = 3;
// In a name field it marks an offset to a name string; in a target field, an offset to a
// subdirectory.
const uint32_t kHighBit = 0x80000000u;

// Written as a subtraction so offset plus length cannot overflow: Fits(100, 90, 10) holds,
// Fits(100, 90, 11) does not.
bool Fits(uint64_t size, uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
}

// entries and dataBytes run over the whole walk, so a subdirectory reached from several entries
// counts each time it is read.
struct Reader {
    const unsigned char* file;
    size_t fileSize;
    const PeImage& image;
    const unsigned char* section;  // the resource directory's first byte
    uint32_t sectionSize;          // bytes from there to the end of its section's raw data
    size_t entries = 0;
    uint64_t dataBytes = 0;
    std::string error;

    bool Fail(const std::string& what) {
        error = what;
        return false;
    }

    // A numbered entry keeps the low 16 bits as its id; a named one points at a length-prefixed
    // UTF-16 string in the section.
    bool ReadName(uint32_t field, ResourceNode* node) {
        if (!(field & kHighBit)) {
            node->id = uint16_t(field);
            return true;
        }
        uint32_t at = field & ~kHighBit;
        // Both the length word and its 2 × length bytes must fit: a name of 3 units needs 8 bytes
        // from `at`.
        if (!Fits(sectionSize, at, 2) ||
            !Fits(sectionSize, at + 2ull, 2ull * LoadLe16(section + at))) {
            return Fail("a resource name lies outside the resource section");
        }
        node->named = true;
        for (uint32_t i = 0, n = LoadLe16(section + at); i < n; ++i) {
            node->name.push_back(char16_t(LoadLe16(section + at + 2 + 2 * i)));
        }
        return true;
    }

    // The entry holds the data's RVA, size and code page; the bytes themselves are found through
    // the image's sections and may lie outside the resource section.
    bool ReadData(uint32_t at, ResourceNode* node) {
        if (!Fits(sectionSize, at, kDataEntrySize)) {
            return Fail("a resource data entry lies outside the resource section");
        }
        uint32_t rva = LoadLe32(section + at), size = LoadLe32(section + at + 4);
        node->codePage = LoadLe32(section + at + 8);
        uint32_t offset;
        if (!PeRvaToFileOffset(file, fileSize, &image, rva, &offset) ||
            !Fits(fileSize, offset, size)) {
            return Fail("a resource's bytes are not in the file");
        }
        // Counted before copying, so no more than 256 MiB is ever copied.
        dataBytes += size;
        if (dataBytes > kMaxDataBytes) {
            return Fail("the resources add up to more than 256 MiB");
        }
        node->data.assign(file + offset, file + offset + size);
        return true;
    }

    bool ReadDirectory(uint32_t at, int level, ResourceNode* dir) {
        if (!Fits(sectionSize, at, kDirectoryHeaderSize)) {
            return Fail("a resource directory lies outside the resource section");
        }
        const unsigned char* p = section + at;
        dir->characteristics = LoadLe32(p);
        dir->timeDateStamp = LoadLe32(p + 4);
        dir->majorVersion = LoadLe16(p + 8);
        dir->minorVersion = LoadLe16(p + 10);
        // Named plus numbered entries, both 16-bit counts, so at most 131070 per directory.
        uint32_t count = uint32_t(LoadLe16(p + 12)) + LoadLe16(p + 14);
        if (!Fits(sectionSize, at + uint64_t(kDirectoryHeaderSize), uint64_t(count) * 8)) {
            return Fail("a resource directory's entries run past the resource section");
        }
        // Counted before the children are read, so the running total limits the work even when
        // entries share subdirectories.
        entries += count;
        if (entries > kMaxEntries) {
            return Fail("the resource tree has more than 65536 entries");
        }
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* e = p + kDirectoryHeaderSize + kDirectoryEntrySize * i;
            ResourceNode child;
            if (!ReadName(LoadLe32(e), &child)) {
                return false;
            }
            uint32_t target = LoadLe32(e + 4);
            bool isDirectory = (target & kHighBit) != 0;
            // Entries at levels 0 and 1 must point at subdirectories and those at level 2 at data
            // entries; this caps the recursion at three levels, so a directory pointing back at
            // itself fails at level 2.
            if (isDirectory != (level + 1 < kLevels)) {
                return Fail("the resource tree is not three levels deep");
            }
            bool ok = isDirectory ? ReadDirectory(target & ~kHighBit, level + 1, &child)
                                  : ReadData(target, &child);
            if (!ok) {
                return false;
            }
            // Children are kept in file order.
            dir->children.push_back(std::move(child));
        }
        return true;
    }
};

// Rounds up: Align(90, 8) is 96, Align(88, 8) stays 88.
uint32_t Align(uint32_t value, uint32_t to) {
    return (value + to - 1) / to * to;
}

void Put16(std::vector<unsigned char>& out, uint32_t at, uint32_t v) {
    StoreLe16(&out[at], uint16_t(v));
}

void Put32(std::vector<unsigned char>& out, uint32_t at, uint32_t v) {
    StoreLe32(&out[at], v);
}

// Entries in the order the loader's binary search expects: named entries
// first, as they came, then numbered ones rising.
std::vector<const ResourceNode*> Ordered(const ResourceNode& dir) {
    std::vector<const ResourceNode*> out;
    for (const ResourceNode& c : dir.children) {
        if (c.named) {
            out.push_back(&c);
        }
    }
    size_t named = out.size();
    for (const ResourceNode& c : dir.children) {
        if (!c.named) {
            out.push_back(&c);
        }
    }
    // Stable, so children sharing an id keep their order.
    std::stable_sort(out.begin() + named, out.end(),
                     [](const ResourceNode* a, const ResourceNode* b) { return a->id < b->id; });
    return out;
}

}  // namespace

bool ReadResourceTree(const unsigned char* bytes, size_t size, const PeImage& image,
                      ResourceNode* root, std::string* error) {
    *root = ResourceNode();
    // On failure *root may hold what was read before the problem.
    PeDataDirectory dir = GetPeDirectory(&image, kPeDirResource);
    if (dir.virtualAddress == 0) {
        *error = "the image has no resources";
        return false;
    }
    // The tree's offsets count from the directory's first byte and must stay
    // inside the raw data of the section that holds it.
    for (int i = 0; i < image.sectionCount; ++i) {
        PeSection s;
        if (!GetPeSection(bytes, size, &image, i, &s)) {
            break;
        }
        // Uses the first section whose raw data holds the directory's RVA.
        if (dir.virtualAddress >= s.virtualAddress &&
            dir.virtualAddress - s.virtualAddress < s.sizeOfRawData) {
            uint32_t skip = dir.virtualAddress - s.virtualAddress;
            // A section whose raw data runs past the file ends the search with the "not in the
            // file" error.
            if (!Fits(size, s.pointerToRawData, s.sizeOfRawData)) {
                break;
            }
            Reader reader{bytes,
                          size,
                          image,
                          bytes + s.pointerToRawData + skip,
                          s.sizeOfRawData - skip,
                          0,
                          0,
                          std::string()};
            if (!reader.ReadDirectory(0, 0, root)) {
                *error = reader.error;
                return false;
            }
            return true;
        }
    }
    *error = "the resource directory is not in the file";
    return false;
}

namespace {

// The nodes of a tree in the order they are laid out: directories breadth
// first, and the data entries and names in the order they are met.
struct TreeNodes {
    std::vector<const ResourceNode*> directories, leaves, names;
    std::vector<int> depth;  // of each directory: 0 for the root
};

// Breadth first, with the vector as its own queue: directories appended while it is walked are
// visited later, each at its parent's depth plus one; children of depth-2 directories become
// leaves.
TreeNodes CollectNodes(const ResourceNode& root) {
    TreeNodes nodes;
    nodes.directories.push_back(&root);
    std::vector<int>& depth = nodes.depth;
    depth.push_back(0);
    for (size_t i = 0; i < nodes.directories.size(); ++i) {
        for (const ResourceNode* c : Ordered(*nodes.directories[i])) {
            if (c->named) {
                nodes.names.push_back(c);
            }
            if (depth[i] + 1 < kLevels) {
                nodes.directories.push_back(c);
                depth.push_back(depth[i] + 1);
            } else {
                nodes.leaves.push_back(c);
            }
        }
    }
    return nodes;
}

}  // namespace

// `sectionRva` is needed because data entries hold RVAs: each data block's RVA is sectionRva plus
// its offset in the output.
std::vector<unsigned char> WriteResourceTree(const ResourceNode& root, uint32_t sectionRva) {
    // First pass: every directory, data entry and name gets its offset.
    TreeNodes nodes = CollectNodes(root);
    const std::vector<const ResourceNode*>& directories = nodes.directories;
    const std::vector<const ResourceNode*>& leaves = nodes.leaves;
    const std::vector<const ResourceNode*>& names = nodes.names;
    const std::vector<int>& depth = nodes.depth;
    uint32_t at = 0;
    std::unordered_map<const ResourceNode*, uint32_t> directoryAt, leafAt, nameAt;
    std::vector<uint32_t> dataAt;
    // Layout: every directory header with its entries, then every data entry, then every name,
    // then the data. For one type, one id, one language and 5 data bytes: directories at 0, 24 and
    // 48, the data entry at 72, data at Align(88, 8) = 88, 93 bytes in all.
    for (const ResourceNode* d : directories) {
        directoryAt[d] = at;
        at += kDirectoryHeaderSize + kDirectoryEntrySize * uint32_t(d->children.size());
    }
    for (const ResourceNode* l : leaves) {
        leafAt[l] = at;
        at += kDataEntrySize;
    }
    // A name is a 16-bit length and its UTF-16 units without terminator, 2 + 2 × length bytes, so
    // what follows may be only 2-aligned until the data is aligned.
    for (const ResourceNode* n : names) {
        nameAt[n] = at;
        at += 2 + 2 * uint32_t(n->name.size());
    }
    for (const ResourceNode* l : leaves) {
        // An empty resource points at the section's first byte: placed after
        // the others, it could point just past the section's raw data, where
        // no reader finds it in the file.
        if (l->data.empty()) {
            dataAt.push_back(0);
            continue;
        }
        // Each nonempty data block starts on an 8-byte boundary.
        at = Align(at, 8);
        dataAt.push_back(at);
        at += uint32_t(l->data.size());
    }

    // Second pass: the bytes.
    std::vector<unsigned char> out(at);
    // `out` starts zero-filled, so alignment gaps stay zero.
    for (size_t i = 0; i < directories.size(); ++i) {
        const ResourceNode& d = *directories[i];
        uint32_t p = directoryAt[&d];
        // Same order as in CollectNodes, so entry k points at the node placed for it in the first
        // pass.
        std::vector<const ResourceNode*> children = Ordered(d);
        uint32_t named = uint32_t(std::count_if(children.begin(), children.end(),
                                                [](const ResourceNode* c) { return c->named; }));
        Put32(out, p, d.characteristics);
        Put32(out, p + 4, d.timeDateStamp);
        Put16(out, p + 8, d.majorVersion);
        Put16(out, p + 10, d.minorVersion);
        Put16(out, p + 12, named);
        Put16(out, p + 14, uint32_t(children.size()) - named);
        for (size_t k = 0; k < children.size(); ++k) {
            const ResourceNode* c = children[k];
            uint32_t e = p + kDirectoryHeaderSize + kDirectoryEntrySize * uint32_t(k);
            // Named entries point at their string with the high bit set; numbered ones hold the
            // id.
            Put32(out, e, c->named ? kHighBit | nameAt[c] : c->id);
            Put32(out, e + 4, depth[i] + 1 < kLevels ? kHighBit | directoryAt[c] : leafAt[c]);
        }
    }
    for (size_t i = 0; i < leaves.size(); ++i) {
        uint32_t e = leafAt[leaves[i]];
        // An empty resource gets sectionRva itself with size 0.
        Put32(out, e, sectionRva + dataAt[i]);
        Put32(out, e + 4, uint32_t(leaves[i]->data.size()));
        Put32(out, e + 8, leaves[i]->codePage);
        std::copy(leaves[i]->data.begin(), leaves[i]->data.end(), out.begin() + dataAt[i]);
    }
    for (const ResourceNode* n : names) {
        for (size_t k = 0; k < n->name.size(); ++k) {
            Put16(out, nameAt[n] + 2 + 2 * uint32_t(k), n->name[k]);
        }
        Put16(out, nameAt[n], uint32_t(n->name.size()));
    }
    return out;
}

// Matches numbered children only and returns the first with `id`.
ResourceNode* FindResource(ResourceNode& dir, uint16_t id) {
    for (ResourceNode& c : dir.children) {
        if (!c.named && c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// Reuses the non-const search, which only reads.
const ResourceNode* FindResource(const ResourceNode& dir, uint16_t id) {
    return FindResource(const_cast<ResourceNode&>(dir), id);
}

// Returns an existing child, or inserts an empty one before the first numbered child with a larger
// id: 5 goes between 3 and 7. The reference may be invalidated by a later insert or erase in
// `children`.
ResourceNode& ResourceWithId(ResourceNode& dir, uint16_t id) {
    if (ResourceNode* found = FindResource(dir, id)) {
        return *found;
    }
    auto place = std::find_if(dir.children.begin(), dir.children.end(),
                              [id](const ResourceNode& c) { return !c.named && c.id > id; });
    ResourceNode node;
    node.id = id;
    return *dir.children.insert(place, node);
}

// Removes every numbered child with `id`; named ones stay.
void RemoveResource(ResourceNode& dir, uint16_t id) {
    dir.children.erase(
        std::remove_if(dir.children.begin(), dir.children.end(),
                       [id](const ResourceNode& c) { return !c.named && c.id == id; }),
        dir.children.end());
}

const ResourceNode* FindNamedResource(const ResourceNode& dir, const std::u16string& name) {
    for (const ResourceNode& c : dir.children) {
        if (c.named && c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// A new name goes before the first numbered child or the first named child with a larger name,
// compared by code unit values, so names added this way stay ahead of numbered children.
ResourceNode& ResourceWithName(ResourceNode& dir, const std::u16string& name) {
    if (const ResourceNode* found = FindNamedResource(dir, name)) {
        return const_cast<ResourceNode&>(*found);
    }
    auto place = std::find_if(dir.children.begin(), dir.children.end(),
                              [&name](const ResourceNode& c) { return !c.named || c.name > name; });
    ResourceNode node;
    node.named = true;
    node.name = name;
    return *dir.children.insert(place, node);
}

}  // namespace kivpack
