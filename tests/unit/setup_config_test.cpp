// The setup configuration record: what the writer makes, and that the reader
// trusts nothing but a record it understands in every detail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "container/setup_config.h"
#include "tests/unit/test_support.h"

namespace {

// Starts from a zero-initialised SetupConfig because memcpy copies the switch text without its
// terminator, so the field's zero bytes must end the string; this holds only while the text is
// shorter than the field.
SetupConfig Config(int wait, const std::string& silentSwitch, int privateFolder = 0) {
    SetupConfig config{};
    config.wait = wait;
    config.privateFolder = privateFolder;
    std::memcpy(config.silentSwitch, silentSwitch.data(), silentSwitch.size());
    return config;
}

// The buffer is filled with 0xee so stray bytes would show, then cut to the length
// WriteSetupConfig returns; a return of zero leaves an empty vector, which the tests below treat
// as a refusal to write.
Bytes Write(const SetupConfig& config, size_t capacity = kSetupConfigMaxSize) {
    Bytes out(capacity, 0xee);
    out.resize(WriteSetupConfig(&config, out.data(), out.size()));
    return out;
}

// The record is the signature KivC, then three little-endian 16-bit fields (version 1, flags with
// bit 0 for wait and bit 1 for the private folder, switch length), then the switch without a
// terminator; Config(1, "/S", 1) gives flags 3, length 2 and 12 bytes in all.
TEST(SetupConfig, HasTheDocumentedBytes) {
    Bytes expected{'K', 'i', 'v', 'C', 1, 0, 1, 0, 6, 0, '/', 'q', 'u', 'i', 'e', 't'};
    EXPECT_EQ(Write(Config(1, "/quiet")), expected);
    EXPECT_EQ(Write(Config(0, "")), (Bytes{'K', 'i', 'v', 'C', 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Write(Config(0, "", 1)), (Bytes{'K', 'i', 'v', 'C', 1, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Write(Config(1, "/S", 1)), (Bytes{'K', 'i', 'v', 'C', 1, 0, 3, 0, 2, 0, '/', 'S'}));
}

TEST(SetupConfig, ReadsBackWhatWasWritten) {
    for (const SetupConfig& config : {Config(0, ""), Config(1, ""), Config(1, "/S"),
                                      Config(1, std::string(kSetupConfigMaxSwitch, '~')),
                                      Config(0, "", 1), Config(1, "/S", 1)}) {
        Bytes bytes = Write(config);
        ASSERT_FALSE(bytes.empty()) << config.silentSwitch;
        SetupConfig read;
        // The 0x55 fill makes any field the reader fails to set differ from the written one.
        std::memset(&read, 0x55, sizeof read);
        ASSERT_EQ(ReadSetupConfig(bytes.data(), bytes.size(), &read), 1) << config.silentSwitch;
        EXPECT_EQ(read.wait, config.wait);
        EXPECT_EQ(read.privateFolder, config.privateFolder);
        EXPECT_STREQ(read.silentSwitch, config.silentSwitch);
    }
}

// Each case is one the reader would refuse: a switch without the wait flag, a blank, a UTF-8 byte
// above ASCII, too little room, and a switch that fills its whole field with no terminator.
TEST(SetupConfig, WritesNothingTheReaderWouldRefuse) {
    EXPECT_TRUE(Write(Config(0, "/S")).empty()) << "a switch needs the wait";
    EXPECT_TRUE(Write(Config(1, "/a b")).empty());
    EXPECT_TRUE(Write(Config(1, "/caf\xc3\xa9")).empty());
    // A capacity of the header plus one byte holds only half of "/S", and the writer must then
    // return nothing at all.
    EXPECT_TRUE(Write(Config(1, "/S"), kSetupConfigHeaderSize + 1).empty()) << "no room";
    SetupConfig unterminated = Config(1, "");
    std::memset(unterminated.silentSwitch, 'x', sizeof unterminated.silentSwitch);
    EXPECT_TRUE(Write(unterminated).empty());
}

// A valid switch is 1 to kSetupConfigMaxSwitch bytes of printable ASCII with no blank; tab, DEL
// and bytes above 0x7f are refused.
TEST(SetupConfig, ASwitchIsOnePrintableAsciiWord) {
    struct {
        std::string text;
        int valid;
    } cases[] = {{"/S", 1},
                 {"-quiet", 1},
                 {"/VERYSILENT", 1},
                 {std::string(kSetupConfigMaxSwitch, 's'), 1},
                 {"", 0},
                 {std::string(kSetupConfigMaxSwitch + 1, 's'), 0},
                 {"/a b", 0},
                 {"/a\tb", 0},
                 {"/\x7f", 0},
                 {"/\xe9", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidSilentSwitch(c.text.c_str()), c.valid) << c.text;
    }
}

// A good record with one thing wrong with it; each must be refused whole.
struct Damage {
    const char* what;
    size_t at;  // byte to change, or kCut / kGrow
    // For kCut this is the length to keep; for kGrow it is unused; otherwise it is the new value
    // of byte `at`.
    int value;
};

// Both values lie far beyond the 12-byte record, so they can never be mistaken for a real offset.
enum : size_t { kCut = 1000, kGrow = 1001 };

class DamagedRecord : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedRecord, IsIgnoredAndLeavesNoConfiguration) {
    const Damage& d = GetParam();
    // The 12 bytes of Config(1, "/S"): signature at 0-3, version at 4-5, flags at 6-7, switch
    // length at 8-9 and "/S" at 10-11; setting byte 9 to 1, for example, claims a 258-byte switch.
    Bytes bytes = Write(Config(1, "/S"));
    if (d.at == kCut) {
        // Cutting to 9 stops inside the header, and cutting to 11 drops the switch's last byte.
        bytes.resize(size_t(d.value));
    } else if (d.at == kGrow) {
        bytes.push_back('x');
    } else {
        bytes[d.at] = (unsigned char)d.value;
    }
    SetupConfig read;
    std::memset(&read, 0x55, sizeof read);
    // A refused record must also clear every output field, overwriting the 0x55 fill, as the
    // checks after this one require.
    EXPECT_EQ(ReadSetupConfig(bytes.data(), bytes.size(), &read), 0) << d.what;
    EXPECT_EQ(read.wait, 0) << d.what;
    EXPECT_EQ(read.privateFolder, 0) << d.what;
    EXPECT_STREQ(read.silentSwitch, "") << d.what;
}

// Tests are named by index because each `what` contains blanks, which a googletest parameter name
// may not hold.
INSTANTIATE_TEST_SUITE_P(
    OneFault, DamagedRecord,
    ::testing::Values(Damage{"empty", kCut, 0}, Damage{"header cut", kCut, 9},
                      Damage{"switch cut", kCut, 11}, Damage{"a byte too many", kGrow, 0},
                      Damage{"signature", 3, 'c'}, Damage{"version 0", 4, 0},
                      Damage{"newer version", 4, 2}, Damage{"newer version, high byte", 5, 1},
                      Damage{"unknown flag", 6, 0x05}, Damage{"unknown high flag", 7, 0x80},
                      Damage{"switch without wait", 6, 0},
                      Damage{"switch with the private folder only", 6, 2},
                      Damage{"switch length", 8, 3}, Damage{"switch too long", 9, 1},
                      Damage{"blank in switch", 11, ' '}, Damage{"zero in switch", 11, 0},
                      Damage{"byte above ASCII", 11, 0xd3}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::to_string(info.index); });

TEST(SetupConfig, NoBytesAreNoConfiguration) {
    SetupConfig read;
    std::memset(&read, 0x55, sizeof read);
    // Even a null pointer with zero length must return 0 and clear the wait flag.
    EXPECT_EQ(ReadSetupConfig(nullptr, 0, &read), 0);
    EXPECT_EQ(read.wait, 0);
}

}  // namespace
