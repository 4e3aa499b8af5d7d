/*
 * Reads, edits and writes a version resource as a tree of VersionBlock nodes. Each node holds a
 * 16-bit length, value length and type, a zero-terminated UTF-16 key padded to 4 bytes, a value,
 * and 4-aligned children. ReadVersionBlock parses recursively and accepts only a root whose value
 * is the fixed information with its signature. The string functions walk StringFileInfo, then a
 * table, then type-1 entries. WriteVersionBlock lays the tree out afresh and recomputes every
 * length, so edits never touch length fields.
 */
#include "tools/kivpack/resources/version_block.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

namespace kivpack {

namespace {

enum {
    kHeaderSize = 6,
};
// ReadBlock fails past this depth, which bounds its recursion on blocks that nest without end.
const int kMaxDepth = 8;  // real blocks nest four deep
const uint32_t kFixedSignature = 0xFEEF04BD;

// Rounds up to a multiple of 4: 6 gives 8, 8 stays 8.
size_t Align4(size_t n) {
    return (n + 3) & ~size_t(3);
}

// Reads the block at the start of the `size` bytes at `p`; *length gets its
// stored length.
bool ReadBlock(const unsigned char* p, size_t size, int depth, VersionBlock* block,
               size_t* length) {
    // The block is expected fresh, because the key is appended to. It fails when the stored length
    // is below the header or beyond the bytes, the key has no terminator, the value overruns, or
    // any child fails.
    if (depth > kMaxDepth || size < kHeaderSize) {
        return false;
    }
    size_t total = LoadLe16(p);
    if (total < kHeaderSize || total > size) {
        return false;
    }
    block->valueLength = LoadLe16(p + 2);
    block->type = LoadLe16(p + 4);
    size_t at = kHeaderSize;
    for (;;) {
        if (at + 2 > total) {
            return false;
        }
        char16_t c = char16_t(LoadLe16(p + at));
        at += 2;
        if (c == 0) {
            break;
        }
        block->key.push_back(c);
    }
    // Example: a 6-byte header plus key "A" and its zero ends at 10, so the value starts at 12.
    at = Align4(at);
    // Text values (type 1) count UTF-16 units, so a length of 5 means 10 bytes; other values count
    // bytes.
    size_t valueBytes = block->type == 1 ? 2 * size_t(block->valueLength) : block->valueLength;
    if (valueBytes > 0) {
        if (at > total) {
            return false;
        }
        if (valueBytes > total - at) {
            // Some writers count a text's length in bytes; the text then
            // ends where its block does.
            if (block->type != 1 || block->valueLength > total - at) {
                return false;
            }
            // Example: a text of 6 bytes recorded as 6 with 6 bytes left asks for 12, which is too
            // many, and is taken as the 6 that remain.
            valueBytes = total - at;
        }
        block->value.assign(p + at, p + at + valueBytes);
        at += valueBytes;
    }
    // Children start at each 4-aligned offset until the block's end, each limited to the bytes
    // left. A child's length is at least 6, so the loop always advances.
    for (at = Align4(at); at < total; at = Align4(at)) {
        VersionBlock child;
        size_t childLength;
        if (!ReadBlock(p + at, total - at, depth + 1, &child, &childLength)) {
            return false;
        }
        block->children.push_back(std::move(child));
        at += childLength;
    }
    *length = total;
    return true;
}

void Put16(std::vector<unsigned char>& out, size_t at, uint32_t v) {
    StoreLe16(&out[at], uint16_t(v));
}

// Appends the block to out, writing a zero length first and patching it at the end, once the
// children are written.
void WriteBlock(const VersionBlock& block, std::vector<unsigned char>& out) {
    size_t start = out.size();
    out.resize(start + kHeaderSize);
    // The length that the value held gives, whatever was read: a length
    // in bytes where characters were due, read back behind children, would
    // take them as part of the text.
    size_t valueLength = block.type == 1 ? (block.value.size() + 1) / 2 : block.value.size();
    Put16(out, start + 2, uint32_t(valueLength));
    Put16(out, start + 4, block.type);
    for (char16_t c : block.key) {
        out.push_back((unsigned char)c);
        out.push_back((unsigned char)(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    // Padding is measured from the block's start and is zero because resize value-initialises.
    out.resize(start + Align4(out.size() - start));
    out.insert(out.end(), block.value.begin(), block.value.end());
    if (block.type == 1 && block.value.size() % 2) {
        out.push_back(0);  // text is whole UTF-16 units
    }
    for (const VersionBlock& child : block.children) {
        out.resize(start + Align4(out.size() - start));
        WriteBlock(child, out);
    }
    // A child's length is cut to 16 bits here when too long; the enclosing root is longer still,
    // so WriteVersionBlock's check on the root catches it.
    Put16(out, start, uint32_t(out.size() - start));
}

// Gives the first child with an equal key, or nullptr; it does not modify the block, which lets
// callers const_cast safely.
VersionBlock* Child(VersionBlock& block, const std::u16string& key) {
    for (VersionBlock& c : block.children) {
        if (c.key == key) {
            return &c;
        }
    }
    return nullptr;
}

// An existing child keeps its type. The returned reference lasts only until something else is
// pushed onto the same children.
VersionBlock& ChildOrNew(VersionBlock& block, const std::u16string& key, uint16_t type) {
    if (VersionBlock* found = Child(block, key)) {
        return *found;
    }
    VersionBlock child;
    child.key = key;
    child.type = type;
    block.children.push_back(child);
    return block.children.back();
}

void Put32(std::vector<unsigned char>& out, size_t at, uint32_t v) {
    StoreLe32(&out[at], v);
}

// Reads UTF-16 units up to the first zero or the end; an odd trailing byte is ignored.
std::u16string TextValue(const VersionBlock& block) {
    std::u16string text;
    for (size_t i = 0; i + 1 < block.value.size(); i += 2) {
        char16_t c = char16_t(LoadLe16(block.value.data() + i));
        if (c == 0) {
            break;
        }
        text.push_back(c);
    }
    return text;
}

}  // namespace

// Also requires the root's value to be the fixed information, starting with its signature.
bool ReadVersionBlock(const unsigned char* bytes, size_t size, VersionBlock* root) {
    *root = VersionBlock();
    size_t length;
    return ReadBlock(bytes, size, 0, root, &length) && root->value.size() == kFixedFileInfoSize &&
           LoadLe32(root->value.data()) == kFixedSignature;
}

// Empty bytes mean the tree would not fit a 16-bit length.
std::vector<unsigned char> WriteVersionBlock(const VersionBlock& root) {
    std::vector<unsigned char> out;
    WriteBlock(root, out);
    if (out.size() > 0xffff) {
        out.clear();  // a block's length is a 16-bit field
    }
    return out;
}

// A minimal root: fixed information that is zero apart from the fields set below, an empty
// "040904b0" table, and a Translation value matching that table.
VersionBlock NewVersionBlock() {
    VersionBlock root;
    root.key = u"VS_VERSION_INFO";
    root.valueLength = kFixedFileInfoSize;
    root.value.assign(kFixedFileInfoSize, 0);
    Put32(root.value, 0, kFixedSignature);
    Put32(root.value, 4, 0x00010000);   // structure version 1.0
    Put32(root.value, 24, 0x3F);        // VS_FFI_FILEFLAGSMASK
    Put32(root.value, 32, 0x00040004);  // VOS_NT_WINDOWS32
    Put32(root.value, 36, 1);           // VFT_APP
    ChildOrNew(ChildOrNew(root, u"StringFileInfo", 1), u"040904b0", 1);
    VersionBlock& translation = ChildOrNew(ChildOrNew(root, u"VarFileInfo", 1), u"Translation", 0);
    translation.value = {0x09, 0x04, 0xB0, 0x04};  // English (United States), UTF-16
    translation.valueLength = 4;
    return root;
}

// The file version is stored at offset 8 and the product version at offset 16 of the fixed
// information; {1, 2, 3, 4} becomes 0x00010002 then 0x00030004.
void SetFixedVersion(VersionBlock& root, bool product, const uint16_t parts[4]) {
    size_t at = product ? 16 : 8;
    Put32(root.value, at, uint32_t(parts[0]) << 16 | parts[1]);
    Put32(root.value, at + 4, uint32_t(parts[2]) << 16 | parts[3]);
}

void SetVersionString(VersionBlock& root, const std::u16string& table, const std::u16string& key,
                      const std::u16string& value) {
    VersionBlock& strings = ChildOrNew(ChildOrNew(root, u"StringFileInfo", 1), table, 1);
    VersionBlock& entry = ChildOrNew(strings, key, 1);
    entry.type = 1;
    entry.children.clear();
    entry.valueLength = uint16_t(value.size() + 1);  // the terminating zero counts
    entry.value.clear();
    for (char16_t c : value + u'\0') {
        entry.value.push_back((unsigned char)c);
        entry.value.push_back((unsigned char)(c >> 8));
    }
}

// Removes the key from every table; gives true if any table lost an entry.
bool RemoveVersionString(VersionBlock& root, const std::u16string& key) {
    VersionBlock* strings = Child(root, u"StringFileInfo");
    if (strings == nullptr) {
        return false;
    }
    bool removed = false;
    for (VersionBlock& table : strings->children) {
        std::vector<VersionBlock>& entries = table.children;
        size_t before = entries.size();
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&key](const VersionBlock& e) { return e.key == key; }),
                      entries.end());
        removed = removed || entries.size() != before;
    }
    return removed;
}

std::vector<std::pair<std::u16string, std::u16string>> GetVersionStrings(
    const VersionBlock& root, const std::u16string& preferredTable) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    VersionBlock* strings = Child(const_cast<VersionBlock&>(root), u"StringFileInfo");
    if (strings == nullptr || strings->children.empty()) {
        return out;
    }
    VersionBlock* table = Child(*strings, preferredTable);
    for (const VersionBlock& entry : (table ? *table : strings->children.front()).children) {
        out.emplace_back(entry.key, TextValue(entry));
    }
    return out;
}

bool GetFileVersion(const VersionBlock& root, std::string* version) {
    if (root.value.size() != kFixedFileInfoSize) {
        return false;
    }
    uint32_t ms = LoadLe32(root.value.data() + 8), ls = LoadLe32(root.value.data() + 12);
    *version = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xffff) + "." +
               std::to_string(ls >> 16) + "." + std::to_string(ls & 0xffff);
    return true;
}

bool GetVersionString(const VersionBlock& root, const std::u16string& preferredTable,
                      const std::u16string& key, std::u16string* value) {
    VersionBlock* strings = Child(const_cast<VersionBlock&>(root), u"StringFileInfo");
    if (strings == nullptr) {
        return false;
    }
    if (VersionBlock* table = Child(*strings, preferredTable)) {
        if (VersionBlock* entry = Child(*table, key)) {
            *value = TextValue(*entry);
            return true;
        }
    }
    for (VersionBlock& table : strings->children) {
        if (VersionBlock* entry = Child(table, key)) {
            *value = TextValue(*entry);
            return true;
        }
    }
    return false;
}

}  // namespace kivpack
