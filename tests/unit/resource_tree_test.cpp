// The resource tree of a PE image, written by kivpack and read back: a tree
// laid out afresh must read as the tree it was made from, and a damaged one
// is refused with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/little_endian.h"
#include "tests/unit/test_support.h"
#include "tools/kivpack/resources/resource_tree.h"

using namespace kivpack;

namespace {

const uint32_t kSectionRva = 0x2000, kSectionFile = 0x400;

ResourceNode Leaf(uint16_t language, Bytes data, uint32_t codePage = 1252) {
    ResourceNode n;
    n.id = language;
    n.data = std::move(data);
    n.codePage = codePage;
    return n;
}

ResourceNode Numbered(uint16_t id, std::vector<ResourceNode> children) {
    ResourceNode n;
    n.id = id;
    n.children = std::move(children);
    return n;
}

ResourceNode Named(const std::u16string& name, std::vector<ResourceNode> children) {
    ResourceNode n = Numbered(0, std::move(children));
    n.named = true;
    n.name = name;
    return n;
}

// A tree with named and numbered entries at both upper levels, several
// languages, an empty resource and directory header fields to keep.
ResourceNode SampleTree() {
    ResourceNode root;
    root.timeDateStamp = 0x12345678;
    root.majorVersion = 4;
    root.children = {
        Named(u"CUSTOM", {Named(u"Config", {Leaf(0, {1, 2, 3})}), Numbered(9, {Leaf(0, {})})}),
        Named(u"Ж", {Numbered(1, {Leaf(1049, Pattern(77, 1))})}),
        Numbered(kResourceIcon, {Numbered(1, {Leaf(1033, Pattern(300, 2))}),
                                 Numbered(2, {Leaf(1033, Pattern(41, 3))})}),
        Numbered(kResourceIconGroup,
                 {Named(u"MAINICON", {Leaf(1033, Pattern(20, 4), 0)}),
                  Numbered(7, {Leaf(1033, Pattern(5, 5)), Leaf(1049, Pattern(6, 6))})}),
        Numbered(kResourceVersion, {Numbered(1, {Leaf(1033, Pattern(92, 7))})}),
    };
    return root;
}

// A program image whose resource section holds `section` at kSectionRva,
// its raw data rounded up to 0x200 bytes unless `exact`.
Bytes ImageWithResources(const Bytes& section, bool exact = false) {
    PeLayout layout;
    uint32_t raw = uint32_t((section.size() + 0x1FF) & ~size_t(0x1FF));
    if (exact) {
        raw = uint32_t(section.size());
    }
    layout.sections = {{".text", 0x1000, 0x180, 0x200, 0x200},
                       {".rsrc", kSectionRva, uint32_t(section.size()), kSectionFile, raw}};
    layout.resource = {kSectionRva, uint32_t(section.size())};
    Bytes image = MakePeImage(layout);
    image.resize(std::max<size_t>(image.size(), kSectionFile + raw));
    std::copy(section.begin(), section.end(), image.begin() + kSectionFile);
    return image;
}

bool Read(const Bytes& file, ResourceNode* root, std::string* error) {
    PeImage image;
    if (!ParsePeImage(file.data(), file.size(), &image)) {
        *error = "(not a PE image)";
        return false;
    }
    return ReadResourceTree(file.data(), file.size(), image, root, error);
}

void ExpectSameTree(const ResourceNode& a, const ResourceNode& b, const std::string& path) {
    EXPECT_EQ(a.named, b.named) << path;
    EXPECT_EQ(a.id, b.id) << path;
    EXPECT_TRUE(a.name == b.name) << path;
    EXPECT_EQ(a.characteristics, b.characteristics) << path;
    EXPECT_EQ(a.timeDateStamp, b.timeDateStamp) << path;
    EXPECT_EQ(a.majorVersion, b.majorVersion) << path;
    EXPECT_EQ(a.minorVersion, b.minorVersion) << path;
    EXPECT_EQ(a.data, b.data) << path;
    EXPECT_EQ(a.codePage, b.codePage) << path;
    ASSERT_EQ(a.children.size(), b.children.size()) << path;
    for (size_t i = 0; i < a.children.size(); ++i) {
        ExpectSameTree(a.children[i], b.children[i], path + "/" + std::to_string(i));
    }
}

TEST(ResourceTree, ReadsBackWhatItWrites) {
    ResourceNode tree = SampleTree();
    Bytes section = WriteResourceTree(tree, kSectionRva);
    ResourceNode read;
    std::string error;
    ASSERT_TRUE(Read(ImageWithResources(section), &read, &error)) << error;
    ExpectSameTree(read, tree, "");
    // Written again, the same bytes: nothing is lost or reordered.
    EXPECT_EQ(WriteResourceTree(read, kSectionRva), section);
}

TEST(ResourceTree, AnEmptyResourceLastStaysInsideTheSection) {
    // The tree's bytes end with the last resource's; an empty one there
    // must not point past a section whose raw data ends with them.
    ResourceNode tree;
    tree.children = {
        Numbered(3, {Numbered(1, {Leaf(0, Pattern(13, 1))}), Numbered(2, {Leaf(0, {})})})};
    Bytes section = WriteResourceTree(tree, kSectionRva);
    ResourceNode read;
    std::string error;
    ASSERT_TRUE(Read(ImageWithResources(section, true), &read, &error)) << error;
    ExpectSameTree(read, tree, "");
}

TEST(ResourceTree, OrdersNamedEntriesFirstThenIdsRising) {
    ResourceNode tree;
    tree.children = {
        Numbered(16, {Numbered(1, {Leaf(0, {1})})}), Numbered(3, {Numbered(2, {Leaf(0, {2})})}),
        Named(u"B", {Numbered(1, {Leaf(0, {3})})}), Numbered(14, {Numbered(1, {Leaf(0, {4})})})};
    ResourceNode read;
    std::string error;
    ASSERT_TRUE(Read(ImageWithResources(WriteResourceTree(tree, kSectionRva)), &read, &error));
    ASSERT_EQ(read.children.size(), 4u);
    EXPECT_TRUE(read.children[0].named);
    EXPECT_EQ(read.children[1].id, 3);
    EXPECT_EQ(read.children[2].id, 14);
    EXPECT_EQ(read.children[3].id, 16);
    // The loader's binary search counts the two kinds in the root's header.
    Bytes section = WriteResourceTree(tree, kSectionRva);
    EXPECT_EQ(LoadLe16(&section[12]), 1);
    EXPECT_EQ(LoadLe16(&section[14]), 3);
}

TEST(ResourceTree, FindsAddsAndRemovesNumberedEntries) {
    ResourceNode tree = SampleTree();
    EXPECT_NE(FindResource(tree, kResourceIcon), nullptr);
    EXPECT_EQ(FindResource(tree, kResourceDialog), nullptr);
    ResourceWithId(tree, kResourceDialog);
    ASSERT_EQ(tree.children.size(), 6u);
    EXPECT_EQ(tree.children[3].id, kResourceDialog);  // between icon (3) and group (14)
    RemoveResource(tree, kResourceIcon);
    EXPECT_EQ(FindResource(tree, kResourceIcon), nullptr);
    EXPECT_EQ(tree.children.size(), 5u);
}

TEST(ResourceTree, RefusesADamagedTreeWithTheReason) {
    Bytes good = WriteResourceTree(SampleTree(), kSectionRva);
    // The root's first entry, the first subdirectory's header, the first
    // named entry's name field.
    const size_t firstEntry = 16;
    Bytes loop = good;  // a type entry that points at the root: four levels
    StoreLe32(&loop[firstEntry + 4], 0x80000000u);
    Bytes leafTooSoon = good;  // a type entry that is a data entry
    StoreLe32(&leafTooSoon[firstEntry + 4], LoadLe32(&good[firstEntry + 4]) & 0x7FFFFFFFu);
    Bytes farDirectory = good;
    StoreLe32(&farDirectory[firstEntry + 4], 0x80000000u | 0x7FFFFFF0u);
    Bytes farName = good;
    StoreLe32(&farName[firstEntry], 0x80000000u | 0x00FFFFFFu);
    Bytes manyEntries = good;  // more entries than the section holds
    StoreLe16(&manyEntries[14], 0xFFFF);
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"four levels", ImageWithResources(loop), "the resource tree is not three levels deep"},
        {"two levels", ImageWithResources(leafTooSoon),
         "the resource tree is not three levels deep"},
        {"directory outside", ImageWithResources(farDirectory),
         "a resource directory lies outside the resource section"},
        {"name outside", ImageWithResources(farName),
         "a resource name lies outside the resource section"},
        {"entries outside", ImageWithResources(manyEntries),
         "a resource directory's entries run past the resource section"},
        {"no resources", MakePeImage(PeLayout()), "the image has no resources"},
    };
    for (const Case& c : cases) {
        ResourceNode read;
        std::string error;
        EXPECT_FALSE(Read(c.file, &read, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(ResourceTree, RefusesDataOutsideTheFile) {
    ResourceNode tree;
    tree.children = {Numbered(3, {Numbered(1, {Leaf(0, Pattern(64, 9))})})};
    Bytes section = WriteResourceTree(tree, kSectionRva);
    // The only data entry: after three directories of one entry each.
    const size_t dataEntry = 3 * (16 + 8);
    StoreLe32(&section[dataEntry], 0x00F00000);  // an RVA in no section
    ResourceNode read;
    std::string error;
    EXPECT_FALSE(Read(ImageWithResources(section), &read, &error));
    EXPECT_EQ(error, "a resource's bytes are not in the file");
}

}  // namespace
