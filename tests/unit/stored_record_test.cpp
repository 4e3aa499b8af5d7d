// The stored record: when it counts, when it says the setup is damaged, and
// what a reader that does not know it makes of a stored image.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "container/bit_reader.h"
#include "container/crc32.h"
#include "container/integrity_record.h"
#include "container/lzss_expand.h"
#include "container/stored_record.h"
#include "tests/unit/test_support.h"

namespace {

// Encodes the marks into a freshly sized record of kStoredRecordSize bytes.
Bytes StoredBytes(uint32_t marks) {
    Bytes bytes(kStoredRecordSize);
    EncodeStoredRecord(marks, bytes.data());
    return bytes;
}

// One row: a label, where the trailer sits, the trailer and integrity record as read, the stored
// record's bytes, and the expected mark and marks.
struct StoredCase {
    const char* what;
    uint32_t trailerPosition;
    ContainerTrailer trailer;
    IntegrityRecord integrity;
    Bytes bytes;  // empty: could not be read
    StoredMark mark;
    uint32_t marks;
};

class StoredInterpretation : public ::testing::TestWithParam<StoredCase> {};

// Empty bytes are passed as a null pointer, the form an unreadable record takes.
TEST_P(StoredInterpretation, CountsOnlyBehindACountingIntegrityRecord) {
    const StoredCase& c = GetParam();
    StoredRecord record = InterpretStoredRecord(c.bytes.empty() ? nullptr : c.bytes.data(),
                                                c.trailerPosition, &c.trailer, &c.integrity);
    // The enum class is compared as int so gtest prints a number on failure.
    EXPECT_EQ(int(record.mark), int(c.mark)) << c.what;
    EXPECT_EQ(record.marks, c.marks) << c.what;
}

// A trailer at 1000: the integrity record takes bytes 984 to 999, the stored
// record 972 to 983. The program image's slot is {100, 800} unless a case
// says otherwise; the integrity record vouches for 800 bytes.
const IntegrityRecord kCounts = {1, 800, 0x12345678u, 1000};
// A first field of 0, unlike kCounts' 1, is what makes the integrity record not count.
const IntegrityRecord kNoIntegrity = {0, 0, 0, 0};
const StoredMark kNone = StoredMark::None, kCountsMark = StoredMark::Counts,
                 kDamaged = StoredMark::Damaged;

// Worked bounds: with the trailer at 28, the 16-byte integrity record and the 12-byte stored
// record fill bytes 0 to 27 exactly, while at 27 the stored record would start before the file. A
// blob at {963, 10} ends on byte 972, the record's first; {962, 10} ends on 971. A stored program
// must be exactly the 800 bytes vouched for, so 799 and 801 are Damaged. The end of the program
// slot {100, 0xFFFFFFF0} passes 2^32, and still no mark is given.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredInterpretation,
    ::testing::Values(
        StoredCase{"program stored", 1000, MakeTrailer({100, 800}, {0, 0}, {}), kCounts,
                   StoredBytes(kStoredProgramImage), kCountsMark, kStoredProgramImage},
        StoredCase{"nothing marked", 1000, MakeTrailer({100, 800}, {0, 0}, {}), kCounts,
                   StoredBytes(0), kCountsMark, 0},
        StoredCase{"no integrity record that counts", 1000, MakeTrailer({100, 800}, {0, 0}, {}),
                   kNoIntegrity, StoredBytes(kStoredProgramImage), kNone, 0},
        StoredCase{"magic in another case", 1000, MakeTrailer({100, 800}, {0, 0}, {}), kCounts,
                   Concat({Bytes{'k', 'i', 'v', 's', 't', 'o', 'r', 'e'}, Bytes{1, 0, 0, 0}}),
                   kNone, 0},
        StoredCase{
            "bytes not readable", 1000, MakeTrailer({100, 800}, {0, 0}, {}), kCounts, {}, kNone, 0},
        StoredCase{"trailer at 27",
                   27,
                   MakeTrailer({5, 0}, {0, 0}, {}),
                   {1, 0, 0, 27},
                   StoredBytes(kStoredProgramImage),
                   kNone,
                   0},
        StoredCase{"trailer at 28",
                   28,
                   MakeTrailer({5, 0}, {0, 0}, {}),
                   {1, 0, 0, 28},
                   StoredBytes(kStoredProgramImage),
                   kCountsMark,
                   kStoredProgramImage},
        StoredCase{"a blob ends on its first byte", 1000,
                   MakeTrailer({100, 800}, {0, 0}, {{963, 10}}), kCounts,
                   StoredBytes(kStoredProgramImage), kNone, 0},
        StoredCase{"a blob ends right in front of it", 1000,
                   MakeTrailer({100, 800}, {0, 0}, {{962, 10}}), kCounts,
                   StoredBytes(kStoredProgramImage), kCountsMark, kStoredProgramImage},
        StoredCase{"the program slot runs through it",
                   1000,
                   MakeTrailer({100, 0xFFFFFFF0u}, {0, 0}, {}),
                   {1, 0xFFFFFFF0u, 0, 1000},
                   StoredBytes(kStoredProgramImage),
                   kNone,
                   0},
        StoredCase{"stored program one byte longer than vouched for", 1000,
                   MakeTrailer({100, 801}, {0, 0}, {}), kCounts, StoredBytes(kStoredProgramImage),
                   kDamaged, 0},
        StoredCase{"stored program one byte shorter", 1000, MakeTrailer({100, 799}, {0, 0}, {}),
                   kCounts, StoredBytes(kStoredProgramImage), kDamaged, 0},
        StoredCase{"a compressed program may be any length", 1000,
                   MakeTrailer({100, 300}, {0, 0}, {}), kCounts, StoredBytes(0), kCountsMark, 0},
        StoredCase{"an unknown mark", 1000, MakeTrailer({100, 800}, {0, 0}, {}), kCounts,
                   StoredBytes(kStoredProgramImage | 4), kDamaged, 0},
        StoredCase{"marks a library that is not there", 1000, MakeTrailer({100, 800}, {0, 0}, {}),
                   kCounts, StoredBytes(kStoredProgramImage | kStoredLibraryImage), kDamaged, 0},
        StoredCase{"marks a program that is not there", 1000, MakeTrailer({0, 0}, {100, 800}, {}),
                   kCounts, StoredBytes(kStoredProgramImage), kDamaged, 0},
        StoredCase{"stored library, the only image", 1000, MakeTrailer({0, 0}, {100, 800}, {}),
                   kCounts, StoredBytes(kStoredLibraryImage), kCountsMark, kStoredLibraryImage},
        StoredCase{"stored library of the wrong length", 1000, MakeTrailer({0, 0}, {100, 700}, {}),
                   kCounts, StoredBytes(kStoredLibraryImage), kDamaged, 0},
        // The program is chosen: its stream is expanded; the unused stored
        // library's length is not the record's business.
        StoredCase{"stored library behind a compressed program", 1000,
                   MakeTrailer({100, 300}, {400, 500}, {}), kCounts,
                   StoredBytes(kStoredLibraryImage), kCountsMark, kStoredLibraryImage}));

// The file is laid out as a 100-byte stub, the 500-byte image, the stored record, the integrity
// record and the trailer. The trailer position is the file size minus kTrailerSize.
TEST(StoredRecord, ReadFromTheFileInFrontOfTheIntegrityRecord) {
    // stub (100 bytes), a stored image, the stored record, the integrity
    // record, the trailer.
    Bytes image = Pattern(500, 4);
    uint32_t crc = Crc32Update(0, image.data(), image.size());
    Bytes integrity(kIntegrityRecordSize);
    EncodeIntegrityRecord(uint32_t(image.size()), crc, integrity.data());
    ContainerTrailer trailer = MakeTrailer({100, 500}, {0, 0}, {});
    Bytes file = Concat({Bytes(100, 'M'), image, StoredBytes(kStoredProgramImage), integrity,
                         TrailerBytes(trailer)});
    ScratchDir dir;
    WriteWholeFile(dir.File("setup.exe"), file);
    std::FILE* f = std::fopen(dir.File("setup.exe").c_str(), "rb");
    uint32_t trailerPosition = uint32_t(file.size() - kTrailerSize);
    IntegrityRecord record;
    // ReadStoredRecord takes the integrity record, so this one must be read and counted first.
    ASSERT_EQ(ReadIntegrityRecord(f, trailerPosition, &trailer, &record), 1);
    StoredRecord stored = ReadStoredRecord(f, trailerPosition, &trailer, &record);
    EXPECT_EQ(int(stored.mark), int(StoredMark::Counts));
    // Only the program slot carries the stored mark, so the library slot must not read as stored.
    EXPECT_TRUE(ImageIsStored(&stored, &trailer, &trailer.programImage));
    EXPECT_FALSE(ImageIsStored(&stored, &trailer, &trailer.libraryImage));
    std::fclose(f);
}

TEST(StoredRecord, AReaderThatKnowsNoneFindsAStoredImageDamaged) {
    // Such a reader expands the stored bytes as a stream under the integrity
    // record's limit: it must never come out with the vouched size and CRC.
    std::mt19937 random(5);
    ScratchDir dir;
    for (size_t size : {1, 17, 4096, 100000}) {
        Bytes image(size);
        for (unsigned char& b : image) {
            b = (unsigned char)random();
        }
        // For each size there are three contents: random bytes, a Pattern, and all zeros.
        for (const Bytes& stored : {image, Pattern(size, 9), Bytes(size, 0)}) {
            uint32_t crc = Crc32Update(0, stored.data(), stored.size());
            WriteWholeFile(dir.File("image"), stored);
            std::FILE* in = std::fopen(dir.File("image").c_str(), "rb");
            std::FILE* out = std::fopen(dir.File("out").c_str(), "wb");
            BitReader* reader = CreateBitReader(in);
            ExpansionCheck check;
            // The limit is the size an integrity record would vouch for.
            check.limit = uint32_t(size);
            int within = ExpandLzssChecked(reader, out, &check);
            ReleaseBitReader(reader);
            std::fclose(in);
            std::fclose(out);
            // Coming out within the limit, or with the right size, or with the right CRC is
            // allowed on its own; only all three at once would pass a stored image as sound.
            EXPECT_FALSE(within && check.produced == size && check.crc32 == crc) << size;
        }
    }
}

}  // namespace
