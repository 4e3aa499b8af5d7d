// Fuzzes the whole extraction over the fake platform: any input is the
// bootstrapper's own file.
//
// Checked beyond the sanitizers: the extraction answers 1 with a clear latch
// and a temporary file that ends in a valid trailer whose blobs lie inside
// it, and when the input carries an integrity record that counts, that file
// holds exactly what the record vouches for; or it answers 0 with one of its
// own messages, and leaves no temporary file when the setup was damaged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "container/container_trailer.h"
#include "container/crc32.h"
#include "bootstrap/extract_setup.h"
#include "container/find_trailer.h"
#include "container/integrity_record.h"
#include "container/setup_messages.h"
#include "tests/fakes/fake_platform.h"

static void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// One folder per fuzzing process, on a memory file system where there is
// one; removed at exit. Plain storage, so that it outlives the exit handler.
static char folder[64];

static void RemoveFolder() {
    std::string setup = std::string(folder) + "/setup.exe";
    std::remove(setup.c_str());
    rmdir(folder);
}

static const char* Folder() {
    if (!folder[0]) {
        std::strcpy(folder, "/dev/shm/kivfuzz-XXXXXX");
        if (!mkdtemp(folder)) {
            std::strcpy(folder, "/tmp/kivfuzz-XXXXXX");
            if (!mkdtemp(folder)) {
                std::abort();
            }
        }
        std::atexit(RemoveFolder);
    }
    return folder;
}

static bool KnownFailure(SetupFailure failure) {
    return failure == SetupFailure::Damaged || failure == SetupFailure::NoImage ||
           failure == SetupFailure::NoTempFile || failure == SetupFailure::CopyFailed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string setup = std::string(Folder()) + "/setup.exe";
    std::FILE* f = std::fopen(setup.c_str(), "wb");
    if (!f) {
        std::abort();
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    FakePlatform& fake = TheFakePlatform();
    fake = FakePlatform();
    fake.modulePath = setup;
    fake.tempPath = std::string(Folder()) + "/";  // the name follows the "/"
    ResetErrorLatch();
    launchMode = LaunchMode::Library;
    bootstrapPath[0] = 0;
    tempSetupPath[0] = 0;

    // The record as the input holds it, read independently of the extraction.
    IntegrityRecord record;
    std::memset(&record, 0, sizeof record);
    if (std::FILE* in = std::fopen(setup.c_str(), "rb")) {
        ContainerTrailer trailer;
        TrailerPlace place;
        if (FindContainerTrailer(in, &trailer, &place)) {
            ReadIntegrityRecord(in, place.position, &trailer, &record);
        }
        std::fclose(in);
    }

    SetupFailure result = ExtractSecondarySetup();
    if (result == SetupFailure::None) {
        Check(errorLatch.flag == 0, "success with the latch set");
        std::FILE* out = std::fopen(Utf8(tempSetupPath).c_str(), "rb");
        Check(out != nullptr, "no temporary file");
        ContainerTrailer trailer;
        Check(ReadContainerTrailer(out, &trailer) == 1, "no valid trailer in the temporary file");
        long outSize = std::ftell(out);  // just past the trailer: the file size
        std::fclose(out);
        Check(trailer.programImage.offset == 0 && trailer.libraryImage.offset == 0,
              "image slots in the new trailer");
        uint64_t imageSize = uint64_t(outSize) - kTrailerSize;
        for (const PayloadSlot& s : trailer.setupInfo) {
            Check(s.length == 0 ? s.offset == 0
                                : uint64_t(s.offset) + s.length + kTrailerSize <= uint64_t(outSize),
                  "a new slot outside the temporary file");
            if (s.length != 0 && s.offset < imageSize) {
                imageSize = s.offset;
            }
        }
        if (record.counts) {
            Check(imageSize == record.expandedSize, "handed over an image of another size");
            std::FILE* again = std::fopen(Utf8(tempSetupPath).c_str(), "rb");
            uint32_t crc = 0;
            unsigned char chunk[4096];
            for (long left = outSize - kTrailerSize; left > 0;) {
                size_t want = left < long(sizeof chunk) ? size_t(left) : sizeof chunk;
                Check(std::fread(chunk, 1, want, again) == want, "temporary file unreadable");
                crc = Crc32Update(crc, chunk, want);
                left -= long(want);
            }
            std::fclose(again);
            Check(crc == record.crc32, "handed over what the record does not vouch for");
        }
    } else {
        Check(errorLatch.flag == 0, "the extraction reported into the latch itself");
        Check(KnownFailure(result), "a failure the extraction cannot give");
        if (result == SetupFailure::Damaged && tempSetupPath[0]) {
            std::FILE* left = std::fopen(Utf8(tempSetupPath).c_str(), "rb");
            Check(left == nullptr, "a damaged setup left its temporary file");
        }
    }
    if (tempSetupPath[0]) {
        std::remove(Utf8(tempSetupPath).c_str());
    }
    return 0;
}
