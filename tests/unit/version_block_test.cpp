// The version block (a file's details): built and changed by kivpack, written,
// and read back, including blocks as other tools lay them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tools/kivpack/resources/version_block.h"

using namespace kivpack;

namespace {

using Bytes = std::vector<unsigned char>;

bool Read(const Bytes& bytes, VersionBlock* root) {
    return ReadVersionBlock(bytes.data(), bytes.size(), root);
}

void ExpectSame(const VersionBlock& a, const VersionBlock& b, const std::string& path) {
    EXPECT_TRUE(a.key == b.key) << path;
    EXPECT_EQ(a.type, b.type) << path;
    EXPECT_EQ(a.valueLength, b.valueLength) << path;
    EXPECT_EQ(a.value, b.value) << path;
    ASSERT_EQ(a.children.size(), b.children.size()) << path;
    for (size_t i = 0; i < a.children.size(); ++i) {
        ExpectSame(a.children[i], b.children[i], path + "/" + std::to_string(i));
    }
}

// One block as another writer may lay it out: `length` as given (0: the
// real length), the key, padding to 4, the value, then the children, each
// after padding to 4, and no padding at the end.
Bytes Block(const std::u16string& key, uint16_t type, uint16_t valueLength, const Bytes& value,
            const std::vector<Bytes>& children = {}, uint16_t length = 0) {
    Bytes b(6);
    StoreLe16(&b[2], valueLength);
    StoreLe16(&b[4], type);
    for (char16_t c : key) {
        b.push_back((unsigned char)c);
        b.push_back((unsigned char)(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    b.resize((b.size() + 3) & ~size_t(3));
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        b.resize((b.size() + 3) & ~size_t(3));
        b.insert(b.end(), child.begin(), child.end());
    }
    StoreLe16(&b[0], length ? length : uint16_t(b.size()));
    return b;
}

Bytes Text(const std::u16string& text) {
    Bytes b;
    for (char16_t c : text) {
        b.push_back((unsigned char)c);
        b.push_back((unsigned char)(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

Bytes Fixed() {
    Bytes fixed(kFixedFileInfoSize, 0);
    StoreLe32(&fixed[0], 0xFEEF04BD);
    StoreLe32(&fixed[8], 0x00020001);  // file version 2.1.4.3
    StoreLe32(&fixed[12], 0x00040003);
    return fixed;
}

TEST(VersionBlock, ReadsBackWhatItWrites) {
    VersionBlock root = NewVersionBlock();
    const uint16_t file[4] = {1, 2, 3, 65535}, product[4] = {7, 0, 0, 1};
    SetFixedVersion(root, false, file);
    SetFixedVersion(root, true, product);
    SetVersionString(root, u"040904b0", u"ProductName", u"Пример 例");
    SetVersionString(root, u"040904b0", u"CompanyName", u"A");  // odd lengths: padding
    SetVersionString(root, u"040904b0", u"Comments", u"");
    SetVersionString(root, u"040904b0", u"ProductName", u"Example");  // replaced in place
    Bytes bytes = WriteVersionBlock(root);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.size() % 4, 0u);
    VersionBlock read;
    ASSERT_TRUE(Read(bytes, &read));
    ExpectSame(read, root, "");
    std::string version;
    ASSERT_TRUE(GetFileVersion(read, &version));
    EXPECT_EQ(version, "1.2.3.65535");
    auto strings = GetVersionStrings(read, u"040904b0");
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_TRUE(strings[0].first == u"ProductName" && strings[0].second == u"Example");
    EXPECT_TRUE(strings[2].first == u"Comments" && strings[2].second.empty());
    EXPECT_TRUE(RemoveVersionString(read, u"CompanyName"));
    EXPECT_FALSE(RemoveVersionString(read, u"CompanyName"));
    EXPECT_EQ(WriteVersionBlock(read).size() + 36, bytes.size());
}

TEST(VersionBlock, ReadsBlocksWithOddPaddingAndLengthsInBytes) {
    // Strings whose blocks end off a 4-byte boundary (the last one without
    // padding), and one writer's text length counted in bytes, not characters.
    Bytes name = Block(u"ProductName", 1, 5, Text(u"Odds"));      // 32 + 10: 42 bytes
    Bytes company = Block(u"CompanyName", 1, 10, Text(u"Firm"));  // 10: bytes, not characters
    Bytes table = Block(u"040904b0", 1, 0, {}, {name, company});
    Bytes root = Block(u"VS_VERSION_INFO", 0, kFixedFileInfoSize, Fixed(),
                       {Block(u"StringFileInfo", 1, 0, {}, {table})});
    ASSERT_NE(name.size() % 4, 0u);
    VersionBlock read;
    ASSERT_TRUE(Read(root, &read));
    std::u16string value;
    ASSERT_TRUE(GetVersionString(read, u"040904b0", u"ProductName", &value));
    EXPECT_TRUE(value == u"Odds");
    ASSERT_TRUE(GetVersionString(read, u"040904b0", u"CompanyName", &value));
    EXPECT_TRUE(value == u"Firm");
    std::string version;
    ASSERT_TRUE(GetFileVersion(read, &version));
    EXPECT_EQ(version, "2.1.4.3");
    // Written again, padded and counting characters, it reads the same.
    VersionBlock again;
    ASSERT_TRUE(Read(WriteVersionBlock(read), &again));
    read.children[0].children[0].children[1].valueLength = 5;  // "Firm" and its end
    ExpectSame(again, read, "");
}

TEST(VersionBlock, ALengthInBytesStaysTheTextWhenChildrenFollow) {
    // Read leniently, a root whose value (the fixed part) is counted in bytes
    // and marked as text; once kivpack adds strings behind it, the value
    // must still be the fixed part and nothing of the strings.
    Bytes root = Block(u"VS_VERSION_INFO", 1, kFixedFileInfoSize, Fixed());
    VersionBlock read;
    ASSERT_TRUE(Read(root, &read));
    SetVersionString(read, u"040904b0", u"ProductName", u"Example");
    Bytes written = WriteVersionBlock(read);
    VersionBlock again;
    ASSERT_TRUE(Read(written, &again));
    std::u16string value;
    ASSERT_TRUE(GetVersionString(again, u"040904b0", u"ProductName", &value));
    EXPECT_TRUE(value == u"Example");
    EXPECT_EQ(WriteVersionBlock(again), written);
}

TEST(VersionBlock, AnOddTextIsWrittenAsWholeUnits) {
    VersionBlock root = NewVersionBlock();
    SetVersionString(root, u"040904b0", u"Comments", u"x");
    VersionBlock* text = &root.children[0].children[0].children[0];
    text->value.push_back('!');  // an odd count, as a lenient read may leave
    Bytes written = WriteVersionBlock(root);
    VersionBlock again;
    ASSERT_TRUE(Read(written, &again));
    EXPECT_EQ(again.children[0].children[0].children[0].value, Bytes({'x', 0, 0, 0, '!', 0}));
    EXPECT_EQ(WriteVersionBlock(again), written);
}

TEST(VersionBlock, RefusesBlocksThatRunOutsideTheirParent) {
    Bytes fixed = Fixed();
    Bytes good = Block(u"VS_VERSION_INFO", 0, kFixedFileInfoSize, fixed);
    Bytes noSignature = fixed;
    noSignature[0] = 0;
    Bytes cutKey = good;
    cutKey.resize(20);
    StoreLe16(&cutKey[0], 20);
    Bytes deep = Block(u"x", 1, 0, {});
    for (int i = 0; i < 12; ++i) {
        deep = Block(u"x", 1, 0, {}, {deep});
    }
    Bytes deepRoot = Block(u"VS_VERSION_INFO", 0, kFixedFileInfoSize, fixed, {deep});
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"length beyond the bytes",
         Block(u"VS_VERSION_INFO", 0, kFixedFileInfoSize, fixed, {}, uint16_t(good.size() + 4))},
        {"length below a header", Block(u"VS_VERSION_INFO", 0, 0, {}, {}, 4)},
        {"key without its end", cutKey},
        {"value past the block", Block(u"VS_VERSION_INFO", 0, 200, fixed)},
        {"no fixed part", Block(u"VS_VERSION_INFO", 0, 0, {})},
        {"no signature", Block(u"VS_VERSION_INFO", 0, kFixedFileInfoSize, noSignature)},
        {"child past the parent", Block(u"VS_VERSION_INFO", 0, kFixedFileInfoSize, fixed,
                                        {Block(u"StringFileInfo", 1, 0, {}, {}, 200)})},
        {"nested too deep", deepRoot},
    };
    VersionBlock read;
    ASSERT_TRUE(Read(good, &read));
    for (const Case& c : cases) {
        EXPECT_FALSE(Read(c.bytes, &read)) << c.what;
    }
}

TEST(VersionBlock, WritesNothingPastWhatASixteenBitLengthSays) {
    VersionBlock root = NewVersionBlock();
    SetVersionString(root, u"040904b0", u"Comments", std::u16string(40000, u'x'));
    EXPECT_TRUE(WriteVersionBlock(root).empty());
}

}  // namespace
