// The format library on its own: this program links kiv_container and
// nothing of the bootstrapper (no state/, no platform), so it builds only
// while container/ reports by returning a SetupFailure. The values are the
// ones that the entry sequence turns into the box and the exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "container/container_trailer.h"
#include "container/rewrite.h"
#include "container/setup_messages.h"
#include "container/setup_texts.h"

namespace {

struct ChoiceCase {
    const char* what;
    uint32_t program;
    uint32_t library;
    SetupFailure failure;
    LaunchMode mode;  // when chosen
};

class ImageChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ImageChoice, GivesItsFailureByValue) {
    const ChoiceCase& c = GetParam();
    ContainerTrailer trailer;
    std::memset(&trailer, 0, sizeof trailer);
    trailer.programImage = {c.program, c.program ? 10u : 0u};
    trailer.libraryImage = {c.library, c.library ? 10u : 0u};
    LaunchMode mode = LaunchMode::Library;
    uint32_t offset = 0;
    EXPECT_EQ(ChooseSecondaryImage(&trailer, &mode, &offset), c.failure) << c.what;
    if (c.failure == SetupFailure::None) {
        EXPECT_EQ(mode, c.mode) << c.what;
        EXPECT_EQ(offset, c.mode == LaunchMode::Program ? c.program : c.library) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trailers, ImageChoice,
    ::testing::Values(
        ChoiceCase{"program first", 100, 200, SetupFailure::None, LaunchMode::Program},
        ChoiceCase{"library alone", 0, 200, SetupFailure::None, LaunchMode::Library},
        ChoiceCase{"no image", 0, 0, SetupFailure::NoImage, LaunchMode::Library},
        ChoiceCase{"program at 2^31", 0x80000000u, 0, SetupFailure::Damaged, LaunchMode::Library},
        ChoiceCase{"library at 0xFFFFFFFF", 0, 0xFFFFFFFFu, SetupFailure::Damaged,
                   LaunchMode::Library}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::to_string(info.index); });

TEST(ContainerAlone, AFileWithoutATrailerIsDamaged) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    static const unsigned char kJunk[100] = {'M', 'Z'};
    ASSERT_EQ(std::fwrite(kJunk, sizeof kJunk, 1, file), 1u);
    ContainerTrailer trailer;
    IntegrityRecord record;
    record.counts = 1;
    EXPECT_EQ(LoadContainerTrailer(file, &trailer, &record), SetupFailure::Damaged);
    EXPECT_EQ(record.counts, 0);  // nothing half-read is left to trust
    std::fclose(file);
}

TEST(ContainerAlone, EachWriteOutcomeStandsForItsFailure) {
    struct {
        SecondaryWrite written;
        SetupFailure failure;
        const char* english;  // what kivpack and an English box say
    } const kCases[] = {
        {SecondaryWrite::Written, SetupFailure::None, ""},
        {SecondaryWrite::Failed, SetupFailure::CopyFailed, KIV_MSG_COPY_FAILED},
        {SecondaryWrite::Damaged, SetupFailure::Damaged, KIV_MSG_DAMAGED},
        {SecondaryWrite::WriteFailed, SetupFailure::WriteFailed, KIV_MSG_WRITE_FAILED},
    };
    for (const auto& c : kCases) {
        SetupFailure failure = SecondaryWriteFailure(c.written);
        EXPECT_EQ(failure, c.failure);
        if (failure != SetupFailure::None) {
            EXPECT_STREQ(EnglishSetupText(unsigned(failure)), c.english);
        }
    }
}

}  // namespace
