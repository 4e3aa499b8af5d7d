// Safe extraction over the fake platform: the private folder (its name, its
// exclusive creation, its protection, its clean-up, no fallback) and the
// checked writes of the temporary file (the box, the exit code, nothing
// left behind). The tests go through the whole run, so they hold whatever
// expander writes the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bootstrap/deployment.h"
#include "bootstrap/entry_sequence.h"
#include "bootstrap/launch.h"
#include "container/container_trailer.h"
#include "bootstrap/extract_setup.h"
#include "container/setup_config.h"
#include "container/setup_messages.h"
#include "state/setup_state.h"
#include "tests/fakes/fake_platform.h"
#include "tests/unit/test_support.h"

namespace {

int KIV_STDCALL QuietSetup(const char*, const char*) {
    RecordEvent("Setup");
    return 0;
}

enum { kImageSize = 300000, kInfoSize = 100000 };

const char kDiskFull[] = "There is not enough space on the disk.";

class SafeExtraction : public ::testing::Test {
   protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        setupConfig = SetupConfig{};
        privateFolderPath[0] = 0;
    }

    // A fresh fake, and the scratch folder without what an earlier run left.
    void Reset() {
        for (const std::string& name : LeftOver()) {
            std::filesystem::remove_all(dir.File(name));
        }
        ResetFakePlatform(dir.path());
        TheFakePlatform().setupEntry = reinterpret_cast<void*>(&QuietSetup);
    }

    // A setup with the configuration record `wait` and `privateFolder` say,
    // around an image of kImageSize bytes and one blob of kInfoSize.
    void Prepare(bool library, int wait, int privateFolder, const char* silentSwitch = "") {
        SetupConfig config{};
        config.wait = wait;
        config.privateFolder = privateFolder;
        std::snprintf(config.silentSwitch, sizeof config.silentSwitch, "%s", silentSwitch);
        Bytes record(kSetupConfigMaxSize);
        record.resize(WriteSetupConfig(&config, record.data(), record.size()));
        TheFakePlatform().hasConfigResource = true;
        TheFakePlatform().configResource = record;

        Bytes stub = Pattern(512, 1);
        Bytes stream = LiteralStream(Pattern(kImageSize, 2));
        PayloadSlot image{uint32_t(stub.size()), uint32_t(stream.size())};
        PayloadSlot info{image.offset + image.length, kInfoSize};
        PayloadSlot none{0, 0};
        ContainerTrailer trailer = library ? MakeTrailer(none, image, {info, none, none, none})
                                           : MakeTrailer(image, none, {info, none, none, none});
        WriteWholeFile(dir.File("setup.exe"),
                       Concat({stub, stream, Pattern(kInfoSize, 3), TrailerBytes(trailer)}));
    }

    int Run(const char* tail = "") {
        std::u16string wide = Wide(tail);
        return RunBootstrap(nullptr, nullptr, wide.c_str(), 1);
    }

    // The private folder that the random bytes 10 11 12 13 14 15 name.
    std::string FirstFolder() const { return dir.File("tmp") + "\\kiv101112131415"; }

    // What the scratch folder holds besides the bootstrapper and "tmp".
    std::vector<std::string> LeftOver() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            if (name != "setup.exe" && name != "tmp") {
                names.push_back(name);
            }
        }
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("tmp"), missing)) {
            names.push_back("tmp/" + entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : TheFakePlatform().events) {
            n += e.compare(0, prefix.size(), prefix) == 0;
        }
        return n;
    }

    ScratchDir dir;
};

TEST_F(SafeExtraction, NamesTheFolderFromTheRandomSourceAndRunsTheProgramInIt) {
    Prepare(false, 0, 1);
    TheFakePlatform().randomBytes = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x23};
    EXPECT_EQ(Run("/x"), 0);
    std::string folder = dir.File("tmp") + "\\kivdeadbeef0123";
    EXPECT_EQ(Count("CreateFolder(" + folder + "|-)"), 1);
    EXPECT_EQ(TheFakePlatform().randomCalls, 1);
    ASSERT_EQ(TheFakePlatform().startedLines.size(), 1u);
    EXPECT_EQ(TheFakePlatform().startedLines[0],
              folder + "\\_setup0.exe " + dir.File("setup.exe") + " /x");
    // Without the wait the program's file and its folder stay, as the file
    // always did.
    EXPECT_EQ(Count("Remove"), 0);
    EXPECT_TRUE(FileExists(folder + "\\_setup0.exe"));
}

TEST_F(SafeExtraction, DrawsAgainWhenTheNameExistsAndLeavesThatFolderAlone) {
    Prepare(false, 0, 1);
    // Someone made the first name beforehand and planted a library in it.
    std::filesystem::create_directory(FirstFolder());
    WriteWholeFile(FirstFolder() + "/version.dll", Bytes{'M', 'Z'});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(TheFakePlatform().randomCalls, 2);
    ASSERT_EQ(TheFakePlatform().startedLines.size(), 1u);
    EXPECT_EQ(TheFakePlatform().startedLines[0].find(dir.File("tmp") + "\\kiv161718191a1b\\"), 0u)
        << TheFakePlatform().startedLines[0];
    EXPECT_TRUE(FileExists(FirstFolder() + "/version.dll"));
}

TEST_F(SafeExtraction, ProtectsTheFolderOnlyWhenElevatedOrSystem) {
    for (bool administrator : {false, true}) {
        SCOPED_TRACE(administrator);
        Reset();
        Prepare(false, 0, 1);
        TheFakePlatform().administrator = administrator;
        EXPECT_EQ(Run(), 0);
        std::string sddl = administrator ? "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" : "-";
        EXPECT_EQ(Count("CreateFolder(" + FirstFolder() + "|" + sddl + ")"), 1);
        EXPECT_EQ(Count("CreateFolder("), 1);
    }
}

// When no folder of the run's own can be made, the run stops: never a file
// in the temporary folder itself, never a folder that was there.
TEST_F(SafeExtraction, FailsWithoutAFallback) {
    struct Case {
        const char* what;
        void (*arrange)(FakePlatform&);
        int folderTries;
    } cases[] = {
        {"random source fails", [](FakePlatform& f) { f.randomFails = true; }, 0},
        {"every creation refused", [](FakePlatform& f) { f.folderFails = true; }, 16},
        {"no temporary folder", [](FakePlatform& f) { f.hasTempPath = false; }, 0},
        {"temporary folder too long",
         [](FakePlatform& f) { f.tempPath += std::string(215, 'x') + "\\"; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool silent : {false, true}) {
            Reset();
            Prepare(false, 1, 1, "/S");
            c.arrange(TheFakePlatform());
            EXPECT_EQ(Run(silent ? "/S" : ""), 8004);
            EXPECT_EQ(Count("CreateFolder("), c.folderTries);
            EXPECT_EQ(Count("MessageBox(" KIV_MSG_NO_TEMP_FILE "|Setup|0x10)"), silent ? 0 : 1);
            EXPECT_EQ(Count("StartProgram"), 0);
            EXPECT_EQ(LeftOver(), std::vector<std::string>{});
        }
    }
}

// Clean-up, never recursive: what the run made goes once it is of no use,
// file first, then the folder.
TEST_F(SafeExtraction, CleansUpInEachMode) {
    struct Case {
        const char* what;
        bool library;
        int wait;
        unsigned startResult;
        const char* after;  // the event that the removals follow; null: none
    } cases[] = {
        {"program, waited for", false, 1, 33, "WaitForProcess"},
        {"program that does not start", false, 0, 2, "StartProgram(5)"},
        {"library", true, 0, 33, "FreeLibrary"},
        {"library, waited for", true, 1, 33, "FreeLibrary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Prepare(c.library, c.wait, 1);
        TheFakePlatform().startResult = c.startResult;
        Run();
        const std::vector<std::string>& events = TheFakePlatform().events;
        auto after = std::find(events.begin(), events.end(), c.after);
        ASSERT_NE(after, events.end());
        std::string file = FirstFolder() + (c.library ? "\\_setup0.dll" : "\\_setup0.exe");
        ASSERT_GE(std::distance(after, events.end()), 3);
        EXPECT_EQ(*(after + 1), "RemoveFile(" + file + ")");
        EXPECT_EQ(*(after + 2), "RemoveFolder(" + FirstFolder() + ")");
        EXPECT_EQ(Count("Remove"), 2);
        EXPECT_EQ(LeftOver(), std::vector<std::string>{});
    }
}

// The first write that fails ends the run: one box with the system's reason,
// exit code 8010 when the setup waits, nothing handed over and nothing left.
struct WriteFault {
    const char* what;
    long budget;  // bytes that reach the file; -1: no limit
    bool flushFails;
    bool closeFails;
    bool once;  // the write fails once, and later ones work again
};

// The bytes of a complete temporary file.
const long kWhole = kImageSize + kInfoSize + kTrailerSize;

class WriteFaults : public SafeExtraction, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaults, StopTheRunWithTheReasonAndLeaveNothing) {
    const WriteFault& w = GetParam();
    if (w.budget >= 0 && !AppliesWriteBudget()) {
        GTEST_SKIP() << "the fake cannot hold a stream to a budget on this host";
    }
    for (int privateFolder : {1, 0}) {
        for (bool library : {false, true}) {
            for (int wait : {1, 0}) {
                SCOPED_TRACE(std::string(w.what) + (library ? ", library" : ", program") +
                             (wait ? ", waiting" : "") +
                             (privateFolder ? ", private folder" : ", temporary folder"));
                Reset();
                Prepare(library, wait, privateFolder);
                FakePlatform& fake = TheFakePlatform();
                fake.writeBudget = w.budget;
                fake.writeFailsOnce = w.once;
                fake.flushFails = w.flushFails;
                fake.closeFails = w.closeFails;
                fake.writeFailureReason = kDiskFull;

                EXPECT_EQ(Run(), wait ? 8010 : 0);
                EXPECT_EQ(Count(std::string("MessageBox(") + KIV_MSG_WRITE_FAILED + "\r\n" +
                                kDiskFull + "|Setup|0x10)"),
                          1);
                EXPECT_EQ(errorLatch.failure, SetupFailure::WriteFailed);
                EXPECT_EQ(Count("StartProgram") + Count("LoadLibrary"), 0);
                EXPECT_EQ(LeftOver(), std::vector<std::string>{});
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachPlace, WriteFaults,
    ::testing::Values(
        WriteFault{"first byte", 0, false, false, false},
        WriteFault{"a middle byte of the image", kImageSize / 2, false, false, false},
        WriteFault{"a middle byte of the image, once", kImageSize / 2, false, false, true},
        WriteFault{"a byte of the setup information", kImageSize + 100, false, false, false},
        WriteFault{"a byte of the setup information, once", kImageSize + 100, false, false, true},
        WriteFault{"last byte", kWhole - 1, false, false, false},
        WriteFault{"last byte, once", kWhole - 1, false, false, true},
        WriteFault{"flush", -1, true, false, false}, WriteFault{"close", -1, false, true, false}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return std::to_string(info.index); });

// The whole budget written is a whole file: the fault cases above fail for
// the fault alone.
TEST_F(SafeExtraction, AFileThatJustFitsIsHandedOver) {
    if (!AppliesWriteBudget()) {
        GTEST_SKIP() << "the fake cannot hold a stream to a budget on this host";
    }
    Prepare(false, 1, 1);
    TheFakePlatform().writeBudget = kWhole;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Count("MessageBox"), 0);
    EXPECT_EQ(Count("StartProgramWide"), 1);
}

TEST(ErrorLatchDetail, FollowsTheTextOnALineOfItsOwnAndIsCutAtTheLatch) {
    ReportFailureWithDetail(SetupFailure::WriteFailed, KIV_MSG_WRITE_FAILED, "Access is denied.");
    EXPECT_STREQ(errorLatch.text, KIV_MSG_WRITE_FAILED "\r\nAccess is denied.");
    EXPECT_EQ(errorLatch.failure, SetupFailure::WriteFailed);
    ReportFailureWithDetail(SetupFailure::WriteFailed, KIV_MSG_WRITE_FAILED, "");
    EXPECT_STREQ(errorLatch.text, KIV_MSG_WRITE_FAILED);
    std::string longReason(400, 'r');
    ReportFailureWithDetail(SetupFailure::WriteFailed, KIV_MSG_WRITE_FAILED, longReason.c_str());
    EXPECT_EQ(std::string(errorLatch.text),
              std::string(KIV_MSG_WRITE_FAILED "\r\n") +
                  longReason.substr(0, 255 - sizeof(KIV_MSG_WRITE_FAILED "\r\n") + 1));
    ResetErrorLatch();
    EXPECT_EQ(errorLatch.failure, SetupFailure::None);
}

}  // namespace
