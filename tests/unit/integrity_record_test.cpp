// The integrity record: the CRC-32, where a record counts, the checked
// expansion, and the extraction of setups that carry one, intact and
// damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "container/bit_reader.h"
#include "container/crc32.h"
#include "bootstrap/extract_setup.h"
#include "container/integrity_record.h"
#include "common/little_endian.h"
#include "container/lzss_expand.h"
#include "container/rewrite.h"
#include "container/setup_messages.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/test_support.h"

namespace {

// --- CRC-32 -----------------------------------------------------------------

// One bit at a time, straight from the definition.
uint32_t ReferenceCrc32(const unsigned char* data, size_t size) {
    // Starts from all ones and complements at the end, so empty input gives 0; each byte is folded
    // in low bit first, XORing the reflected polynomial whenever the bit shifted out was set. It
    // is slow but independent of the table code it checks.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// Shorthand for a whole-buffer CRC started from 0, the value every check in this file chains from.
uint32_t Crc(const Bytes& bytes) {
    return Crc32Update(0, bytes.data(), bytes.size());
}

TEST(Crc32, KnownValues) {
    const char* digits = "123456789";
    // The standard CRC-32 check value for the nine ASCII digits, and an empty call with a null
    // pointer that must return the start value 0 unchanged.
    EXPECT_EQ(Crc32Update(0, reinterpret_cast<const unsigned char*>(digits), 9), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(0, nullptr, 0), 0u);
    // Zero bytes still move the CRC, because the register starts at all ones, so a run of zeros is
    // a real case.
    EXPECT_EQ(Crc(Bytes(32, 0)), 0x190A55ADu);
}

TEST(Crc32, EveryLengthAndAlignmentAgreesWithTheDefinition) {
    // Around the eight-byte steps and the three-chain blocks (384 bytes), at
    // every alignment, whole and in two parts chained.
    Bytes data = Pattern(20000, 21);
    for (size_t size : {0, 1, 7, 8, 9, 63, 383, 384, 385, 767, 768, 769, 4080, 4096, 19990}) {
        // Offsets 1, 3 and 7 start the data off any eight-byte boundary, so an implementation that
        // reads words must handle the ragged head.
        for (size_t offset : {0, 1, 3, 7}) {
            const unsigned char* p = data.data() + offset;
            uint32_t expected = ReferenceCrc32(p, size);
            EXPECT_EQ(Crc32Update(0, p, size), expected) << size << " at " << offset;
            // Cutting at a third splits the data mid-step: size 385 gives parts of 128 and 257
            // bytes; sizes 0 to 2 give an empty first part whose result 0 must chain like a fresh
            // start.
            size_t cut = size / 3;
            EXPECT_EQ(Crc32Update(Crc32Update(0, p, cut), p + cut, size - cut), expected)
                << size << " cut at " << cut;
        }
    }
}

// --- Where a record counts --------------------------------------------------

struct PlaceCase {
    // Names the case in failure messages.
    const char* what;
    // Where the trailer starts in the file; the record would sit in the bytes just before it.
    uint32_t trailerPosition;
    ContainerTrailer trailer;
    // 1 when a record at that place counts, 0 when some slot claims its bytes.
    int counts;
};

class RecordPlace : public ::testing::TestWithParam<PlaceCase> {};

// Each row from the table below is checked on its own, so one wrong row names itself.
TEST_P(RecordPlace, CountsOnlyOutsideEverySlot) {
    EXPECT_EQ(IntegrityRecordPlaceCounts(GetParam().trailerPosition, &GetParam().trailer),
              GetParam().counts)
        << GetParam().what;
}

// The record of a trailer at 1000 takes bytes 984 to 999.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordPlace,
    ::testing::Values(
        PlaceCase{"slots before it", 1000, MakeTrailer({100, 884}, {0, 0}, {{984 - 10, 10}}), 1},
        PlaceCase{"trailer at 16", 16, MakeTrailer({1, 0}, {0, 0}, {}), 1},
        PlaceCase{"trailer at 15", 15, MakeTrailer({1, 0}, {0, 0}, {}), 0},
        PlaceCase{"program slot ends on its first byte", 1000, MakeTrailer({100, 885}, {0, 0}, {}),
                  0},
        PlaceCase{"library slot covers it", 1000, MakeTrailer({1, 0}, {500, 600}, {}), 0},
        PlaceCase{"blob starts on its last byte", 1000,
                  MakeTrailer({1, 0}, {0, 0}, {{0, 0}, {999, 1}}), 0},
        PlaceCase{"blob starts right after it", 1000,
                  MakeTrailer({1, 0}, {0, 0}, {{0, 0}, {0, 0}, {1000, 56}}), 1},
        PlaceCase{"an empty blob whose offset points into it", 1000,
                  MakeTrailer({1, 0}, {0, 0}, {{990, 0}}), 1},
        PlaceCase{"an image slot of length 0 points into it", 1000,
                  MakeTrailer({990, 0}, {0, 0}, {}), 1},
        // 16 + 0xFFFFFFFF wraps to 15 in 32 bits, which would end before it.
        PlaceCase{"a blob whose end passes 2^32", 1000,
                  MakeTrailer({1, 0}, {0, 0}, {{0, 0}, {0, 0}, {0, 0}, {16, 0xFFFFFFFFu}}), 0},
        PlaceCase{"a blob at 2^32 - 16 of length 32", 1000,
                  MakeTrailer({1, 0}, {0, 0}, {{0xFFFFFFF0u, 32}}), 1}));

// --- The checked expansion --------------------------------------------------

struct CheckedRun {
    // What ExpandLzssChecked returned: 1 when the stream ended within the limit, 0 when it
    // stopped.
    int withinLimit;
    // Carries the limit in and, as the tests read it, the bytes produced and their CRC-32 out.
    ExpansionCheck check;
    Bytes output;
};

// Round-trips through real files: the stream goes to a scratch file, is expanded into a second
// file, and that file is read back. The reader is released and the output closed first, so the
// written bytes are flushed before the read.
CheckedRun ExpandChecked(const Bytes& stream, uint32_t limit) {
    ScratchDir dir;
    WriteWholeFile(dir.File("in"), stream);
    std::FILE* in = std::fopen(dir.File("in").c_str(), "rb");
    std::FILE* out = std::fopen(dir.File("out").c_str(), "wb");
    BitReader* reader = CreateBitReader(in);
    CheckedRun run;
    run.check.limit = limit;
    run.withinLimit = ExpandLzssChecked(reader, out, &run.check);
    ReleaseBitReader(reader);
    std::fclose(in);
    std::fclose(out);
    run.output = ReadWholeFile(dir.File("out"));
    return run;
}

// Literals and copies, long enough for the window to wrap several times.
Bytes MixedStream(size_t tokens, unsigned seed) {
    // About one token in three is a copy: index 1 to 4095, never 0, and length 2 to 17. For
    // example noise 6 at token 10 gives index 1 + (222 + 10) % 4095 = 233 and length 8.
    StreamWriter w;
    Bytes noise = Pattern(tokens, seed);
    for (size_t i = 0; i < tokens; ++i) {
        if (noise[i] % 3 == 0) {
            w.Match(1 + (noise[i] * 37u + unsigned(i)) % 4095, 2 + noise[i] % 16);
        } else {
            w.Literal(noise[i]);
        }
    }
    return w.End().Finish();
}

// The limit 0xFFFFFFFF is never reached, so the checked path must match the plain one byte for
// byte; 4097 literals wrap the 4096-byte window once.
TEST(ExpandLzssChecked, WritesWhatTheUncheckedExpansionWritesAndItsCrc) {
    for (const Bytes& stream : {Bytes{}, LiteralStream({'a'}), LiteralStream(Pattern(4097, 3)),
                                MixedStream(3000, 4), MixedStream(9000, 5)}) {
        // The unchecked expansion is the reference output.
        Bytes expected = ExpandStream(stream);
        CheckedRun run = ExpandChecked(stream, 0xFFFFFFFFu);
        EXPECT_EQ(run.withinLimit, 1);
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.check.produced, uint32_t(expected.size()));
        // The CRC is compared with the bitwise definition, not with Crc32Update, so the two CRC
        // paths cannot share a fault.
        EXPECT_EQ(run.check.crc32, ReferenceCrc32(expected.data(), expected.size()));
    }
}

TEST(ExpandLzssChecked, StopsBeforeTheTokenThatPassesTheLimit) {
    Bytes stream = MixedStream(9000, 6);
    Bytes full = ExpandStream(stream);
    // The limit is inclusive: output of exactly the limit still counts as within it.
    CheckedRun exact = ExpandChecked(stream, uint32_t(full.size()));
    EXPECT_EQ(exact.withinLimit, 1);
    EXPECT_EQ(exact.output, full);

    // One byte short, half, one window's worth and zero must all stop early.
    for (uint32_t limit : {uint32_t(full.size() - 1), uint32_t(full.size() / 2), 4096u, 0u}) {
        CheckedRun cut = ExpandChecked(stream, limit);
        EXPECT_EQ(cut.withinLimit, 0) << limit;
        // Whole tokens only, never past the limit, and a copy token is at
        // most 17 bytes.
        ASSERT_LE(cut.output.size(), size_t(limit));
        // Because a token adds at most 17 bytes, stopping before the token that passes the limit
        // leaves output within 17 of it; limit 0 leaves nothing, and 0 + 17 > 0.
        EXPECT_GT(cut.output.size() + 17, size_t(limit));
        EXPECT_EQ(cut.check.produced, uint32_t(cut.output.size()));
        // What was written is always a prefix of the full expansion.
        EXPECT_EQ(cut.output, Bytes(full.begin(), full.begin() + long(cut.output.size())));
        EXPECT_EQ(cut.check.crc32, ReferenceCrc32(cut.output.data(), cut.output.size()));
    }
}

// --- Setups with a record ---------------------------------------------------

// What a test packs: images as plain bytes (empty: absent) and blobs.
struct Parts {
    // Empty program or library means that image slot stays {0, 0}.
    Bytes program, library;
    std::vector<Bytes> blobs;
    // Adds a certificate table after the trailer.
    bool sign = false;
};

struct Packed {
    Bytes file;
    ContainerTrailer trailer;
    size_t recordAt;  // the record's first byte in `file`
    Bytes rewritten;  // what the temporary file must hold
};

// A stream that produces exactly `plain`, copying from the window where the
// bytes repeat those 1 to 8 places back, with literals elsewhere.
Bytes MixedStreamFor(const Bytes& plain) {
    // Greedy: at each position it tries distances 1 to 8 and takes the longest run up to 17 bytes.
    // For "abababab" at position 2, distance 2 matches six bytes, giving Match(1, 6).
    StreamWriter w;
    size_t i = 0;
    while (i < plain.size()) {
        size_t best = 0, bestDistance = 0;
        for (size_t d = 1; d <= 8 && d <= i; ++d) {
            size_t n = 0;
            // The compared bytes may overlap the ones being produced, as with one repeated byte at
            // distance 1, since a copy reads what it has just written.
            while (n < 17 && i + n < plain.size() && plain[i + n] == plain[i + n - d]) {
                ++n;
            }
            if (n > best) {
                best = n;
                bestDistance = d;
            }
        }
        // Output byte j is stored at window index (j + 1) mod 4096; index 0
        // would read as the end marker.
        unsigned index = unsigned(i - bestDistance + 1) & 4095;
        // Runs shorter than 2 become literals, and so does a copy whose index wraps to 0: position
        // 4100 at distance 5 gives (4096) & 4095 = 0.
        if (best >= 2 && index != 0) {
            w.Match(index, unsigned(best));
            i += best;
        } else {
            w.Literal(plain[i++]);
        }
    }
    return w.End().Finish();
}

// The record in the on-disk form the packer writes, for placing in files or comparing.
Bytes RecordBytes(uint32_t size, uint32_t crc) {
    Bytes bytes(kIntegrityRecordSize);
    EncodeIntegrityRecord(size, crc, bytes.data());
    return bytes;
}

// Lays out a PE stub, the streams, the blobs, the record the packer would
// write and the trailer (and a certificate table when signed).
Packed Pack(const Parts& parts) {
    // The order matters: the streams and blobs follow the stub in turn, the record goes directly
    // after the last blob and the trailer directly after the record, which is the only place a
    // record counts. Hence Flip at recordAt - 1 lands on the last blob's last byte.
    PeLayout layout;
    Packed p;
    p.file = MakePeImage(layout);
    auto add = [&p](const Bytes& piece) {
        // Each piece's slot is the file's end before it is appended.
        PayloadSlot slot{uint32_t(p.file.size()), uint32_t(piece.size())};
        p.file.insert(p.file.end(), piece.begin(), piece.end());
        return slot;
    };
    PayloadSlot program{0, 0}, library{0, 0};
    if (!parts.program.empty()) {
        program = add(MixedStreamFor(parts.program));
    }
    if (!parts.library.empty()) {
        library = add(MixedStreamFor(parts.library));
    }
    std::vector<PayloadSlot> info, newInfo;
    // The record vouches for one image, the program when present, else the library; any second
    // image is left out.
    const Bytes& chosen = parts.program.empty() ? parts.library : parts.program;
    p.rewritten = chosen;
    for (const Bytes& blob : parts.blobs) {
        info.push_back(blob.empty() ? PayloadSlot{0, 0} : add(blob));
        // New blob slots are offsets in the rewritten file, where blobs follow the expanded image;
        // empty blobs stay {0, 0}.
        newInfo.push_back(blob.empty()
                              ? PayloadSlot{0, 0}
                              : PayloadSlot{uint32_t(p.rewritten.size()), uint32_t(blob.size())});
        p.rewritten.insert(p.rewritten.end(), blob.begin(), blob.end());
    }
    // The CRC covers the expanded image and every blob, taken before the trailer is added, while
    // the recorded size is the image's alone.
    uint32_t crc = ReferenceCrc32(p.rewritten.data(), p.rewritten.size());
    p.recordAt = p.file.size();
    add(RecordBytes(uint32_t(chosen.size()), crc));
    p.trailer = MakeTrailer(program, library, info);
    p.file = Concat({p.file, TrailerBytes(p.trailer)});
    // The rewritten file ends with a trailer holding no image slots and only the moved blob slots.
    p.rewritten = Concat({p.rewritten, TrailerBytes(MakeTrailer({0, 0}, {0, 0}, newInfo))});
    if (parts.sign) {
        // The table goes after the trailer, so in a signed file the trailer is no longer the last
        // bytes.
        p.file = AppendCertificateTable(p.file, layout, 512);
    }
    return p;
}

Parts Standard() {
    Parts parts;
    // The 3000 bytes cycling 0 to 6 repeat at distance 7, which MixedStreamFor turns into copies.
    parts.program = Pattern(9000, 31);
    for (size_t i = 0; i < 3000; ++i) {
        parts.program.push_back((unsigned char)(i % 7));  // repeats: copies
    }
    // Blob 1 is empty and so has a {0, 0} slot; the three-byte blob ends right before the record.
    parts.blobs = {Pattern(700, 32), {}, Pattern(5000, 33), {'e', 'n', 'd'}};
    return parts;
}

void Flip(Packed* p, size_t at) {
    p->file[at] ^= 0x10;
}

void SetRecord(Packed* p, uint32_t size, uint32_t crc) {
    Bytes bytes = RecordBytes(size, crc);
    // Overwrites the record where Pack placed it, leaving the trailer alone.
    std::copy(bytes.begin(), bytes.end(), p->file.begin() + long(p->recordAt));
}

// The record's expanded size (0) or CRC-32 (1) as the file holds it.
uint32_t RecordField(const Packed& p, int which) {
    // Size and CRC are little-endian words after the record's first eight bytes: size at 8, CRC at
    // 12.
    return LoadLe32(p.file.data() + p.recordAt + 8 + 4 * which);
}

// Rewrites the trailer in place (unsigned files only).
void SetTrailer(Packed* p, const ContainerTrailer& trailer) {
    Bytes bytes = TrailerBytes(trailer);
    // Only in unsigned files are the trailer's bytes the file's last kTrailerSize bytes.
    std::copy(bytes.begin(), bytes.end(), p->file.end() - kTrailerSize);
    p->trailer = trailer;
}

struct RecordCase {
    const char* what;
    std::function<Parts()> parts;
    // Damages the packed file after Pack and before it is written; may also adjust the expected
    // rewritten bytes.
    std::function<void(Packed*)> spoil;
    SetupFailure failure;  // None: handed over, as the rewritten container
};

class RecordExtraction : public ::testing::TestWithParam<RecordCase> {
   protected:
    void SetUp() override {
        // Each case starts from a fresh fake platform rooted in its own scratch folder, a cleared
        // error latch and library mode, so no case sees another's state.
        ResetFakePlatform(dir.path());
        ResetErrorLatch();
        launchMode = LaunchMode::Library;
    }
    std::string TempFolder() const { return dir.File("tmp"); }
    ScratchDir dir;
};

TEST_P(RecordExtraction, HandsOverOnlyWhatTheRecordVouchesFor) {
    const RecordCase& c = GetParam();
    Packed p = Pack(c.parts());
    c.spoil(&p);
    WriteWholeFile(dir.File("setup.exe"), p.file);

    // The folder is listed after the run, so a removed file shows as absent.
    SetupFailure result = ExtractSecondarySetup();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder())) {
        left.push_back(entry.path().filename().string());
    }
    // The name brings its own backslash: on the host it is part of the name.
    std::string temp =
        TempFolder() + "\\_setup0." + (p.trailer.programImage.offset ? "exe" : "dll");
    if (c.failure == SetupFailure::None) {
        ASSERT_EQ(result, SetupFailure::None) << c.what;
        EXPECT_EQ(ReadWholeFile(Utf8(tempSetupPath)), p.rewritten) << c.what;
        return;
    }
    EXPECT_EQ(result, c.failure) << c.what;
    // Damaged output must be removed, and removing it must be the only platform event.
    if (c.failure == SetupFailure::Damaged) {
        // Closed and removed: nothing is left that could be started.
        EXPECT_FALSE(FileExists(temp)) << c.what;
        EXPECT_EQ(TheFakePlatform().events, std::vector<std::string>{"RemoveFile(" + temp + ")"})
            << c.what;
#ifdef _WIN32
        EXPECT_TRUE(left.empty()) << c.what;
#endif
    } else {
        EXPECT_TRUE(FileExists(temp)) << c.what << ": other failures leave the file as before";
    }
}

const RecordCase kRecordCases[] = {
    {"intact, program mode", Standard, [](Packed*) {}, SetupFailure::None},
    {"intact, library mode",
     [] {
         Parts parts = Standard();
         std::swap(parts.program, parts.library);
         return parts;
     },
     [](Packed*) {}, SetupFailure::None},
    {"intact, no blobs",
     [] {
         Parts parts = Standard();
         parts.blobs.clear();
         return parts;
     },
     [](Packed*) {}, SetupFailure::None},
    {"intact and signed",
     [] {
         Parts parts = Standard();
         parts.sign = true;
         return parts;
     },
     [](Packed*) {}, SetupFailure::None},
    {"both images: the record covers the program, a flipped library byte is not its business",
     [] {
         Parts parts = Standard();
         parts.library = Pattern(3000, 34);
         return parts;
     },
     [](Packed* p) { Flip(p, p->trailer.libraryImage.offset + 100); }, SetupFailure::None},
    {"a byte flipped in the image stream", Standard,
     [](Packed* p) {
         Flip(p, p->trailer.programImage.offset + p->trailer.programImage.length / 2);
     },
     SetupFailure::Damaged},
    {"a byte flipped in blob 2", Standard,
     [](Packed* p) { Flip(p, p->trailer.setupInfo[2].offset + 4321); }, SetupFailure::Damaged},
    {"a byte flipped in the last blob's last byte", Standard,
     [](Packed* p) { Flip(p, p->recordAt - 1); }, SetupFailure::Damaged},
    {"a byte flipped in the signed setup's stream",
     [] {
         Parts parts = Standard();
         parts.sign = true;
         return parts;
     },
     [](Packed* p) { Flip(p, p->trailer.programImage.offset + 7); }, SetupFailure::Damaged},
    {"recorded size one too small: the expansion stops", Standard,
     [](Packed* p) { SetRecord(p, RecordField(*p, 0) - 1, RecordField(*p, 1)); },
     SetupFailure::Damaged},
    {"recorded size one too large", Standard,
     [](Packed* p) { SetRecord(p, RecordField(*p, 0) + 1, RecordField(*p, 1)); },
     SetupFailure::Damaged},
    {"wrong CRC", Standard,
     [](Packed* p) { SetRecord(p, RecordField(*p, 0), RecordField(*p, 1) ^ 0x80000000u); },
     SetupFailure::Damaged},
    {"magic in other letter case: no record, nothing checked", Standard,
     [](Packed* p) {
         // Bogus size 1 and CRC 2 would fail any check; changing the magic's case makes the bytes
         // no record, so nothing is checked.
         SetRecord(p, 1, 2);
         p->file[p->recordAt + 3] = 'c';
     },
     SetupFailure::None},
    {"the last blob's slot runs over the record: its data, not a record", Standard,
     [](Packed* p) {
         SetRecord(p, 1, 2);
         ContainerTrailer t = p->trailer;
         // Blob 3 now claims the record's bytes, so the place does not count and those bytes are
         // copied as blob data, as the expected file is made to show.
         t.setupInfo[3].length += kIntegrityRecordSize;
         SetTrailer(p, t);
         // The record's bytes are copied as the end of blob 3.
         ContainerTrailer written;
         DecodeContainerTrailer(p->rewritten.data() + p->rewritten.size() - kTrailerSize, &written);
         written.setupInfo[3].length += kIntegrityRecordSize;
         p->rewritten.resize(p->rewritten.size() - kTrailerSize);
         p->rewritten = Concat({p->rewritten, RecordBytes(1, 2), TrailerBytes(written)});
     },
     SetupFailure::None},
    {"the program slot's length covers the record", Standard,
     [](Packed* p) {
         SetRecord(p, 1, 2);
         ContainerTrailer t = p->trailer;
         // The program slot now ends on the record's first byte, which also stops the record from
         // counting.
         t.programImage.length = uint32_t(p->recordAt + 1 - t.programImage.offset);
         SetTrailer(p, t);
     },
     SetupFailure::None},
    {"a blob that cannot be copied keeps its own message and file", Standard,
     [](Packed* p) {
         ContainerTrailer t = p->trailer;
         // Blob 1 points far past the end of the file, so its copy fails while the record still
         // counts.
         t.setupInfo[1] = {0x80000000u, 4};
         SetTrailer(p, t);
     },
     SetupFailure::CopyFailed},
};

INSTANTIATE_TEST_SUITE_P(Setups, RecordExtraction, ::testing::ValuesIn(kRecordCases));

// A stream that would write far more than the record allows stops at once:
// nothing past the recorded size reaches the output, and no blob follows.
TEST(RecordedSize, AStreamThatRunsPastItStopsAtOnce) {
    StreamWriter w;
    for (int i = 0; i < 1000; ++i) {
        // The record allows 100 bytes: five copies make 85, and a sixth would reach 102, so
        // expansion stops after five.
        w.Match(100, 17);  // zeros from the unwritten window, 17 at a time
    }
    Bytes stream = w.End().Finish();
    Bytes blob = Pattern(300, 40);
    // Sixteen filler bytes put the image at offset 16; the blob follows it and the record follows
    // the blob.
    Bytes file = Concat({Bytes(16, 0xCC), stream, blob});
    PayloadSlot image{16, uint32_t(stream.size())};
    PayloadSlot info{uint32_t(16 + stream.size()), uint32_t(blob.size())};
    file = Concat({file, RecordBytes(100, 0), TrailerBytes(MakeTrailer(image, {0, 0}, {info}))});

    ScratchDir dir;
    WriteWholeFile(dir.File("setup.exe"), file);
    std::FILE* container = std::fopen(dir.File("setup.exe").c_str(), "rb");
    std::FILE* output = std::fopen(dir.File("out").c_str(), "wb");
    ContainerTrailer trailer;
    IntegrityRecord record;
    // Reading the trailer must find the record directly before it and report that it counts.
    ASSERT_EQ(LoadContainerTrailer(container, &trailer, &record), SetupFailure::None);
    ASSERT_EQ(record.counts, 1);
    EXPECT_EQ(record.expandedSize, 100u);
    LaunchMode mode;
    uint32_t offset;
    ASSERT_EQ(ChooseSecondaryImage(&trailer, &mode, &offset), SetupFailure::None);
    // Expansion stops past the recorded size, so the blob is never copied and the run reports
    // damage.
    EXPECT_EQ(WriteSecondarySetup(container, &trailer, &record, offset, output, nullptr),
              SecondaryWrite::Damaged);
    std::fclose(container);
    std::fclose(output);
    EXPECT_EQ(ReadWholeFile(dir.File("out")), Bytes(85, 0));  // five whole copies of 17
}

}  // namespace
