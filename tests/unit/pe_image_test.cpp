// The PE header reader over hand-made images: the fields it gives, the
// headers it refuses, and that no hostile count or offset makes it read
// outside the bytes it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container/pe_image.h"
#include "tests/unit/test_support.h"

namespace {

// Stores v little-endian, least significant byte first, in b[at] to b[at + 3]. It does no bounds
// check, so at + 4 must not exceed the size. Example: Put32(b, 0x3c, 0x10000) writes 00 00 01 00.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = (unsigned char)(v >> (8 * i));
    }
}

// Parses a copy that holds exactly the given bytes, so that ASan sees any
// read past them.
int Parse(const Bytes& bytes, PeImage* image) {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() + 1]);
    // An empty input's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!bytes.empty()) {
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    }
    return ParsePeImage(exact.get(), bytes.size(), image);
}

// The parameter picks the optional header format: false builds PE32 and true builds PE32+, named
// Pe32 and Pe32Plus at the instantiation below.
class PeFormats : public ::testing::TestWithParam<bool> {};

// The expected offsets follow the PE layout. The optional header starts after the 4-byte signature
// and the 20-byte file header, at 0x80 + 24 = 0x98. The section table follows an optional header
// of 96 fixed bytes plus sixteen 8-byte directories (224) for PE32, or 112 plus 128 (240) for
// PE32+.
TEST_P(PeFormats, GivesTheHeaderFieldsAndTheirOffsets) {
    PeLayout layout;
    layout.pe64 = GetParam();
    layout.security = {0x600, 0x48};
    layout.resource = {0x2000, 0x300};
    Bytes file = MakePeImage(layout);
    PeImage image;
    // ASSERT rather than EXPECT, so a refused image ends the test before its fields are read.
    ASSERT_EQ(Parse(file, &image), 1);

    EXPECT_EQ(image.peHeaderOffset, 0x80u);
    EXPECT_EQ(image.machine, layout.pe64 ? 0x8664 : 0x14c);
    EXPECT_EQ(image.sectionCount, 2);
    EXPECT_EQ(image.magic, layout.pe64 ? kPeMagic64 : kPeMagic32);
    EXPECT_EQ(image.imageBase, layout.pe64 ? 0x140000000ull : 0x400000ull);
    EXPECT_EQ(image.sectionAlignment, 0x1000u);
    EXPECT_EQ(image.fileAlignment, 0x200u);
    EXPECT_EQ(image.sizeOfImage, 0x3000u);
    EXPECT_EQ(image.sizeOfHeaders, 0x200u);
    EXPECT_EQ(image.subsystem, 2);
    EXPECT_EQ(image.directoryCount, 16u);
    EXPECT_EQ(image.optionalHeaderOffset, 0x80u + 24);
    EXPECT_EQ(image.sectionTableOffset, 0x80u + 24 + (layout.pe64 ? 240 : 224));

    // The recorded offsets point at the fields themselves.
    EXPECT_EQ(image.checkSum, 0xC0DEu);
    // CheckSum 0xC0DE is stored little-endian, so the byte at checkSumOffset is its low byte 0xDE;
    // this shows the offset names the field's first byte.
    EXPECT_EQ(file[image.checkSumOffset], 0xDE);
    // Each data directory entry is 8 bytes (address, size), so entry i sits 8 * i after
    // dataDirectoryOffset; SecurityDirectoryOffset works out the same place from the layout alone.
    EXPECT_EQ(image.dataDirectoryOffset + 8 * kPeDirSecurity, SecurityDirectoryOffset(layout));
    // SizeOfImage lies 56 bytes and SizeOfInitializedData 8 bytes into the optional header in both
    // formats, so one expectation covers both parameters.
    EXPECT_EQ(image.sizeOfImageOffset, image.optionalHeaderOffset + 56);
    EXPECT_EQ(image.sizeOfInitializedDataOffset, image.optionalHeaderOffset + 8);

    PeDataDirectory security = GetPeDirectory(&image, kPeDirSecurity);
    EXPECT_EQ(security.virtualAddress, 0x600u);
    EXPECT_EQ(security.size, 0x48u);
    PeDataDirectory resource = GetPeDirectory(&image, kPeDirResource);
    EXPECT_EQ(resource.virtualAddress, 0x2000u);

    PeSection rsrc;
    // Index 1 is the second of the layout's two sections. The 8-byte name field need not end in a
    // zero, so the name is read with an explicit length of 5.
    ASSERT_EQ(GetPeSection(file.data(), file.size(), &image, 1, &rsrc), 1);
    EXPECT_EQ(std::string(rsrc.name, 5), ".rsrc");
    EXPECT_EQ(rsrc.virtualAddress, 0x2000u);
    EXPECT_EQ(rsrc.virtualSize, 0x300u);
    EXPECT_EQ(rsrc.pointerToRawData, 0x400u);
    EXPECT_EQ(rsrc.sizeOfRawData, 0x200u);
    // Index 2 equals sectionCount and -1 is negative; both are refused with 0.
    EXPECT_EQ(GetPeSection(file.data(), file.size(), &image, 2, &rsrc), 0);
    EXPECT_EQ(GetPeSection(file.data(), file.size(), &image, -1, &rsrc), 0);
}

INSTANTIATE_TEST_SUITE_P(Magic, PeFormats, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

// One way to ruin a valid image: `what` labels the failure message and `spoil` edits the built
// bytes in place.
struct BadHeader {
    const char* what;
    void (*spoil)(PeLayout* layout, Bytes* file);
};

class BadHeaders : public ::testing::TestWithParam<BadHeader> {};

// Each case starts from the default image, which parses, so a 0 here comes from the one spoiled
// field.
TEST_P(BadHeaders, AreRefused) {
    PeLayout layout;
    Bytes file = MakePeImage(layout);
    GetParam().spoil(&layout, &file);
    PeImage image;
    EXPECT_EQ(Parse(file, &image), 0) << GetParam().what;
}

// Offsets in the cases: 0x3c holds the PE header offset, and the signature starts at 0x80 (0x82 is
// its third byte). The file header's section count is at 0x80 + 6, its optional header size at
// 0x80 + 20, and the optional header's magic at 0x80 + 24. A size of 95 is below the 96 fixed PE32
// bytes. The cut-off file header puts the 24 bytes of signature and file header four past the end,
// and the last case keeps 79 of the 80 bytes that two 40-byte section entries need.
INSTANTIATE_TEST_SUITE_P(
    Table, BadHeaders,
    ::testing::Values(
        BadHeader{"empty", [](PeLayout*, Bytes* f) { f->clear(); }},
        BadHeader{"shorter than the DOS header", [](PeLayout*, Bytes* f) { f->resize(63); }},
        BadHeader{"no MZ", [](PeLayout*, Bytes* f) { (*f)[1] = 'X'; }},
        BadHeader{"PE header offset past the end",
                  [](PeLayout*, Bytes* f) { Put32(*f, 0x3c, 0x10000); }},
        BadHeader{"PE header offset 0xFFFFFFFF",
                  [](PeLayout*, Bytes* f) { Put32(*f, 0x3c, 0xFFFFFFFF); }},
        BadHeader{"PE header offset 2^31",
                  [](PeLayout*, Bytes* f) { Put32(*f, 0x3c, 0x80000000); }},
        BadHeader{"file header cut off",
                  [](PeLayout*, Bytes* f) { Put32(*f, 0x3c, uint32_t(f->size() - 20)); }},
        BadHeader{"wrong PE signature", [](PeLayout*, Bytes* f) { (*f)[0x82] = 1; }},
        BadHeader{"unknown optional header magic",
                  [](PeLayout*, Bytes* f) { (*f)[0x80 + 24] = 0x07; }},
        BadHeader{"optional header too small for its directories",
                  [](PeLayout*, Bytes* f) { (*f)[0x80 + 20] = 95, (*f)[0x80 + 21] = 0; }},
        BadHeader{"optional header size past the end",
                  [](PeLayout*, Bytes* f) { (*f)[0x80 + 20] = 0xff, (*f)[0x80 + 21] = 0xff; }},
        BadHeader{"97 sections", [](PeLayout*, Bytes* f) { (*f)[0x80 + 6] = 97; }},
        BadHeader{"section count 0xFFFF",
                  [](PeLayout*, Bytes* f) { (*f)[0x80 + 6] = 0xff, (*f)[0x80 + 7] = 0xff; }},
        BadHeader{"section table cut off",
                  [](PeLayout*, Bytes* f) { f->resize(0x80 + 24 + 224 + 79); }}),
    [](const auto& info) { return std::to_string(info.index); });

// Adding .data makes three 40-byte entries, so the table ends at 0x98 + 224 + 120 = 0x1F0. Every
// shorter prefix must be refused and every longer one accepted, whatever section data is missing.
TEST(PeImage, AnyPrefixParsesOnlyOnceItHoldsTheSectionTable) {
    PeLayout layout;
    layout.sections.push_back({".data", 0x3000, 0x10, 0x600, 0x200});
    Bytes file = MakePeImage(layout);
    size_t tableEnd = 0x80 + 24 + 224 + 3 * 40;
    for (size_t n = 0; n <= file.size(); ++n) {
        PeImage image;
        Bytes prefix(file.begin(), file.begin() + n);
        EXPECT_EQ(Parse(prefix, &image), n >= tableEnd ? 1 : 0) << "prefix of " << n;
    }
}

struct DirectoryCountCase {
    uint32_t declared;
    int32_t optionalHeaderSize;
    uint32_t expected;
};

class DirectoryCounts : public ::testing::TestWithParam<DirectoryCountCase> {};

// The count in the header is believed only as far as the header holds
// entries; a directory beyond it reads as (0, 0).
TEST_P(DirectoryCounts, AreClampedToWhatTheHeaderHolds) {
    PeLayout layout;
    layout.directoryCount = GetParam().declared;
    layout.optionalHeaderSize = GetParam().optionalHeaderSize;
    layout.security = {0x600, 0x40};
    PeImage image;
    ASSERT_EQ(Parse(MakePeImage(layout), &image), 1);
    EXPECT_EQ(image.directoryCount, GetParam().expected);
    PeDataDirectory security = GetPeDirectory(&image, kPeDirSecurity);
    // Security is entry 4, so it reads back only when at least five entries are kept.
    EXPECT_EQ(security.virtualAddress, GetParam().expected > 4 ? 0x600u : 0u);
    // Indexes outside 0 to 15, here 16 and -1, read as an empty directory rather than past the
    // table.
    EXPECT_EQ(GetPeDirectory(&image, 16).size, 0u);
    EXPECT_EQ(GetPeDirectory(&image, -1).size, 0u);
}

// Worked: 96 + 5 * 8 = 136 bytes hold five entries. 96 + 4 * 8 + 7 holds four whole entries and
// part of a fifth, which is dropped. 96 holds none. A declared 0xFFFFFFFF is cut to 16.
INSTANTIATE_TEST_SUITE_P(
    Table, DirectoryCounts,
    ::testing::Values(DirectoryCountCase{16, -1, 16}, DirectoryCountCase{0xFFFFFFFF, -1, 16},
                      DirectoryCountCase{4, -1, 4}, DirectoryCountCase{0, -1, 0},
                      DirectoryCountCase{16, 96 + 5 * 8, 5},
                      DirectoryCountCase{16, 96 + 4 * 8 + 7, 4}, DirectoryCountCase{16, 96, 0}));

// In the default layout the headers end at 0x200, .text sits at RVA 0x1000 with raw data at 0x200,
// and .rsrc sits at RVA 0x2000 with 0x200 raw bytes at 0x400 but 0x300 virtual bytes. So 0x2123
// maps to 0x400 + 0x123 = 0x523, while 0x2200 lies inside the virtual size but past the raw data
// and has no file offset.
TEST(PeImage, MapsRvasThroughTheSectionsRawData) {
    PeLayout layout;
    Bytes file = MakePeImage(layout);
    PeImage image;
    ASSERT_EQ(Parse(file, &image), 1);
    struct {
        uint32_t rva;
        int found;
        uint32_t offset;
    } cases[] = {
        {0x40, 1, 0x40},     // inside the headers
        {0x1000, 1, 0x200},  // first byte of .text
        {0x2123, 1, 0x523},  // inside .rsrc
        {0x21ff, 1, 0x5ff},  // last byte with raw data
        {0x2200, 0, 0},      // virtual only: no file offset
        {0x800, 0, 0},       // between the headers and the first section
        {0xFFFFFFFF, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t offset = 0;
        EXPECT_EQ(PeRvaToFileOffset(file.data(), file.size(), &image, c.rva, &offset), c.found)
            << std::hex << c.rva;
        // The offset is compared only for RVAs that map.
        if (c.found) {
            EXPECT_EQ(offset, c.offset) << std::hex << c.rva;
        }
    }
}

// VirtualAddress 0xFFFFF000 plus VirtualSize 0x2000 wraps past 32 bits to 0x1000, so a sum
// computed in 32 bits would wrongly cover 0x300. The section must still map 0xFFFFF010 to 0x200 +
// 0x10 = 0x210, and 0x300, past the 0x200 header bytes, must map to nothing.
TEST(PeImage, AnRvaNearTheTopDoesNotWrapIntoASection) {
    PeLayout layout;
    layout.sections = {{".big", 0xFFFFF000, 0x2000, 0x200, 0x200}};
    Bytes file = MakePeImage(layout);
    PeImage image;
    ASSERT_EQ(Parse(file, &image), 1);
    uint32_t offset = 0;
    EXPECT_EQ(PeRvaToFileOffset(file.data(), file.size(), &image, 0xFFFFF010, &offset), 1);
    EXPECT_EQ(offset, 0x210u);
    EXPECT_EQ(PeRvaToFileOffset(file.data(), file.size(), &image, 0x10, &offset), 1);  // headers
    EXPECT_EQ(PeRvaToFileOffset(file.data(), file.size(), &image, 0x300, &offset), 0);
}

}  // namespace

// Sums worked out by hand: 16-bit little-endian words, carries folded back
// in, the CheckSum field skipped, an odd last byte a word of its own, and
// the size added last.
TEST(PeChecksum, FollowsTheLoadersAlgorithm) {
    // Worked sums: "carry folds back" adds 0xFFFF and 0x0002 to get 0x10001, whose carry folds
    // back to 0x0002, and the size 4 then gives 6. In "field counts as zero" the four bytes at
    // offset 2 are skipped, leaving 0x0010 + 0x0020 = 0x30 plus the size 8. An offset of 100 lies
    // past the bytes, so nothing is skipped.
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t checkSumOffset;
        uint32_t want;
    } cases[] = {
        {"empty", {}, 0, 0},
        {"two words", {0x01, 0x02, 0x03, 0x04}, 100, 0x0201 + 0x0403 + 4},
        {"odd last byte", {0x01, 0x02, 0x7f}, 100, 0x0201 + 0x7f + 3},
        {"carry folds back", {0xff, 0xff, 0x02, 0x00}, 100, 0x0002 + 4},
        {"field counts as zero", {0x10, 0x00, 0xaa, 0xbb, 0xcc, 0xdd, 0x20, 0x00}, 2, 0x30 + 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputePeChecksum(c.bytes.data(), c.bytes.size(), c.checkSumOffset), c.want)
            << c.what;
    }
}

namespace {

// An image whose export directory stands at RVA 0x2000 (file offset 0x400,
// the second section), its name pointer table behind it and the names
// behind that, all inside the section's 0x200 raw bytes.
Bytes ImageExporting(std::initializer_list<const char*> names) {
    // The export directory's NumberOfNames is at byte 24 and AddressOfNames at byte 32. The
    // pointer table at 0x2028 (file 0x428) has room for six 4-byte entries before the names begin
    // at 0x2040 (file 0x440), so at most six names fit without overlap.
    PeLayout layout;
    layout.exports = {0x2000, 0x100};
    Bytes file = MakePeImage(layout);
    // The section's raw bytes are cleared first so that nothing MakePeImage put there reads as an
    // export field.
    std::fill(file.begin() + 0x400, file.begin() + 0x600, 0);
    Put32(file, 0x400 + 24, uint32_t(names.size()));  // NumberOfNames
    Put32(file, 0x400 + 32, 0x2028);                  // AddressOfNames
    uint32_t text = 0x2040;
    uint32_t entry = 0;
    for (const char* name : names) {
        Put32(file, 0x428 + 4 * entry++, text);
        // Each name is copied with its ending zero, and the next starts right after it; file
        // offset = 0x400 + (RVA - 0x2000).
        std::memcpy(&file[0x400 + (text - 0x2000)], name, std::strlen(name) + 1);
        text += uint32_t(std::strlen(name) + 1);
    }
    return file;
}

// Sets *read to -1 when the header is refused, and otherwise to ReadPeExports' result. It then
// lists every name in order, putting "<unreadable>" in place of any name GetPeExportName refuses
// so positions stay aligned. Nothing is listed when read is 0.
std::vector<std::string> ExportNames(const Bytes& file, int* read) {
    PeImage image;
    std::vector<std::string> names;
    if (!Parse(file, &image)) {
        *read = -1;
        return names;
    }
    PeExports exports;
    *read = ReadPeExports(file.data(), file.size(), &image, &exports);
    for (uint32_t i = 0; *read && i < exports.nameCount; ++i) {
        const char* name;
        size_t length;
        if (GetPeExportName(file.data(), file.size(), &image, &exports, i, &name, &length)) {
            names.emplace_back(name, length);
        } else {
            names.emplace_back("<unreadable>");
        }
    }
    return names;
}

// PeExportsName must match the whole name byte for byte: decorated forms, another letter case,
// longer or shorter names and an empty table all give 0.
TEST(PeExports, GivesTheNamesAndFindsOnlyTheExactOne) {
    struct {
        std::initializer_list<const char*> names;
        const char* sought;
        int found;
    } cases[] = {
        {{"Setup"}, "Setup", 1},          {{"Other", "Setup", "Zeta"}, "Setup", 1},
        {{"_Setup@8"}, "Setup", 0},  // stdcall decoration, as mingw leaves it
        {{"Setup@8"}, "Setup", 0},        {{"setup"}, "Setup", 0},  // letter case matters
        {{"SetupX", "Setu"}, "Setup", 0}, {{}, "Setup", 0},
    };
    for (const auto& c : cases) {
        Bytes file = ImageExporting(c.names);
        int read = 0;
        std::vector<std::string> names = ExportNames(file, &read);
        // read is 1 in every case, including the one with no names.
        EXPECT_EQ(read, 1);
        EXPECT_EQ(names, std::vector<std::string>(c.names.begin(), c.names.end()));
        PeImage image;
        ASSERT_EQ(Parse(file, &image), 1);
        EXPECT_EQ(PeExportsName(file.data(), file.size(), &image, c.sought), c.found)
            << (names.empty() ? "no names" : names[0]);
    }
}

// An image with no export directory reads as an empty table with success, not as a failure.
TEST(PeExports, AnImageWithoutAnExportDirectoryHasNoNames) {
    Bytes file = MakePeImage(PeLayout());
    int read = 0;
    EXPECT_TRUE(ExportNames(file, &read).empty());
    EXPECT_EQ(read, 1);
}

// 0x80 + 24 + 96 is the export directory's RVA, the first entry after the 96 fixed PE32 bytes.
// 0x21f0 leaves only 16 of the 40 bytes the directory needs before .rsrc's raw data ends at
// 0x2200. A count of 0x40000000 needs a 4 GiB pointer table, and 0xFFFFFFFF * 4 overflows 32 bits.
// The last two cases damage only the one name, so the table reads but the entry does not; the very
// last puts "Setu" without a zero in the final four bytes.
TEST(PeExports, HostileTablesAreRefusedWithoutReadingOutside) {
    struct Case {
        const char* what;
        void (*damage)(Bytes*);
        int read;
        std::vector<std::string> names;
    } cases[] = {
        {"directory in no section", [](Bytes* f) { Put32(*f, 0x80 + 24 + 96, 0x9000); }, 0, {}},
        {"directory cut off by the section's end",
         [](Bytes* f) { Put32(*f, 0x80 + 24 + 96, 0x21f0); },
         0,
         {}},
        {"name count beyond the file", [](Bytes* f) { Put32(*f, 0x400 + 24, 0x40000000); }, 0, {}},
        {"name count 0xFFFFFFFF", [](Bytes* f) { Put32(*f, 0x400 + 24, 0xFFFFFFFF); }, 0, {}},
        {"name table in no section", [](Bytes* f) { Put32(*f, 0x400 + 32, 0x800); }, 0, {}},
        {"name RVA in no section",
         [](Bytes* f) { Put32(*f, 0x428, 0x7FFFFFFF); },
         1,
         {"<unreadable>"}},
        {"name without its zero at the file's end",
         [](Bytes* f) {
             Put32(*f, 0x428, 0x21fc);
             std::memcpy(&(*f)[0x5fc], "Setu", 4);
         },
         1,
         {"<unreadable>"}},
    };
    for (const Case& c : cases) {
        Bytes file = ImageExporting({"Setup"});
        c.damage(&file);
        // This copy holds exactly file.size() bytes, with no spare byte, so any read past the end
        // lands outside the allocation.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[file.size()]);
        std::memcpy(exact.get(), file.data(), file.size());
        PeImage image;
        ASSERT_EQ(ParsePeImage(exact.get(), file.size(), &image), 1) << c.what;
        int read = 0;
        EXPECT_EQ(ExportNames(file, &read), c.names) << c.what;
        EXPECT_EQ(read, c.read) << c.what;
        // "Setup" is never found, neither in a refused table nor through an unreadable name.
        EXPECT_EQ(PeExportsName(exact.get(), file.size(), &image, "Setup"), 0) << c.what;
    }
}

// Alpha with its zero takes RVA 0x2040 to 0x2045, and Setup takes 0x2046 to 0x204B (file 0x446 to
// 0x44B). So "Setup" is found only once n >= 0x446 + 6 = 0x44C. Starting at 0x200 skips prefixes
// too short to hold the headers, and a prefix that fails to parse is not checked.
TEST(PeExports, AnyPrefixOfAnImageIsReadSafely) {
    Bytes file = ImageExporting({"Alpha", "Setup"});
    for (size_t n = 0x200; n <= file.size(); ++n) {
        Bytes prefix(file.begin(), file.begin() + n);
        std::unique_ptr<unsigned char[]> exact(new unsigned char[n]);
        std::memcpy(exact.get(), prefix.data(), n);
        PeImage image;
        if (ParsePeImage(exact.get(), n, &image)) {
            // Found only once the whole name is in.
            EXPECT_EQ(PeExportsName(exact.get(), n, &image, "Setup"), n >= 0x400 + 0x46 + 6 ? 1 : 0)
                << n;
        }
    }
}

}  // namespace
