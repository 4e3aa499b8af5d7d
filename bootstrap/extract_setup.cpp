#include "bootstrap/extract_setup.h"

#include <cstring>

#include "container/rewrite.h"
#include "platform/platform.h"
#include "common/utf16.h"
#include "ui/progress_pacing.h"
#include "ui/progress_window.h"

// Writes "\_setup<n>.<ext>" at `at`; gives its length (12 to 14).
static int FormatTempName(char16_t* at, int n, const char* extension) {
    char digits[4];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    char16_t* p = at;
    const char* prefix = "\\_setup";
    while (*prefix) {
        *p++ = *prefix++;
    }
    while (count > 0) {
        *p++ = digits[--count];
    }
    *p++ = '.';
    while (*extension) {
        *p++ = *extension++;
    }
    *p = 0;
    return int(p - at);
}

// Fills `path` with the temporary directory and gives where a name joined
// to it starts: the name brings its own backslash, so it takes the place of
// a trailing one.
static int TemporaryFolderEnd(char16_t* path) {
    path[0] = 0;
    PlatformGetTempPath(kPathBufferSize, path);
    path[kPathBufferSize - 1] = 0;
    int length = int(WideLength(path));
    return (length >= 1 && path[length - 1] == '\\') ? length - 1 : length;
}

// Creates "\_setup<n>.<ext>" exclusively in the folder that tempSetupPath
// holds up to `at`, for the first n below `attempts` that is free.
static std::FILE* CreateFirstFreeName(int at, LaunchMode mode, int attempts) {
    const char* extension = mode == LaunchMode::Program ? "exe" : "dll";
    char16_t name[16];
    for (int n = 0; n < attempts; ++n) {
        int nameLength = FormatTempName(name, n, extension);
        if (at + nameLength > kPathBufferSize - 1) {
            continue;  // would run past the buffer
        }
        WideCopy(tempSetupPath + at, name);
        if (std::FILE* existing = PlatformOpenFile(tempSetupPath, FileOpenMode::Read)) {
            std::fclose(existing);
            continue;
        }
        // Exclusive: a name that exists but cannot be read is skipped, and two
        // bootstrappers started together never share a file.
        if (std::FILE* created = PlatformOpenFile(tempSetupPath, FileOpenMode::CreateNew)) {
            return created;
        }
    }
    tempSetupPath[at] = 0;
    return nullptr;
}

std::FILE* CreateTemporarySetupFile(LaunchMode mode) {
    return CreateFirstFreeName(TemporaryFolderEnd(tempSetupPath), mode, kTempNameAttempts);
}

int CreatePrivateFolder() {
    privateFolderPath[0] = 0;
    char16_t folder[kPathBufferSize];
    int at = TemporaryFolderEnd(folder);
    // No temporary folder, or one too long for the name and the file inside:
    // no folder, never the current one or the temporary folder itself.
    if (at == 0 || at + kPrivateFolderNameLength + kLongestFileName > kPathBufferSize - 1) {
        return 0;
    }
    const char* sddl = PlatformRunsAsAdministrator() ? kAdministratorsOnlySddl : nullptr;
    for (int attempt = 0; attempt < kPrivateFolderAttempts; ++attempt) {
        unsigned char random[kPrivateFolderRandomBytes];
        if (!PlatformRandomBytes(random, sizeof random)) {
            return 0;
        }
        char16_t* p = folder + at;
        for (const char* prefix = "\\kiv"; *prefix;) {
            *p++ = char16_t(*prefix++);
        }
        for (unsigned char byte : random) {
            *p++ = char16_t("0123456789abcdef"[byte >> 4]);
            *p++ = char16_t("0123456789abcdef"[byte & 15]);
        }
        *p = 0;
        if (PlatformCreateFolder(folder, sddl)) {
            WideCopy(privateFolderPath, folder);
            return 1;
        }
    }
    return 0;
}

void RemoveTemporarySetup() {
    if (tempSetupPath[0]) {
        PlatformRemoveFile(tempSetupPath);
    }
    if (privateFolderPath[0]) {
        PlatformRemoveFolder(privateFolderPath);
    }
}

void ShortenPath(char16_t* path) {
    char16_t buffer[kShortPathBufferSize];
    WideCopy(buffer, path);
    PlatformGetShortPathName(path, buffer, kShortPathBufferSize);
    buffer[kShortPathBufferSize - 1] = 0;
    // A short form that does not fit the path's buffer leaves the path as it
    // was, rather than overrunning it; so does one that the code page cannot
    // hold (OEM letters in a short name): the long path is then handed on
    // wide, and the short one would help nothing.
    char held[kPathBufferSize];
    if (WideLength(buffer) < kPathBufferSize && PlatformToCodePage(buffer, held, sizeof held, 1)) {
        WideCopy(path, buffer);
    }
}

// Keeps the system's reason for the write, flush or close that just failed
// in `reason`, when there is one to fill.
static void KeepWriteFailureReason(char16_t* reason) {
    if (reason) {
        PlatformWriteFailureReason(reason, kPathBufferSize);
    }
}

static void AdvanceWindow(void*, uint64_t done) {
    AdvanceProgress(done);
}

// The bytes the rewrite will report for the bar (ProgressTotal says which);
// the file's size tells whether the chosen slot lies inside it.
static uint64_t WorkTotal(std::FILE* container, const ContainerTrailer* trailer,
                          const IntegrityRecord* record, uint32_t imageOffset) {
    const PayloadSlot* image = imageOffset == trailer->programImage.offset ? &trailer->programImage
                                                                           : &trailer->libraryImage;
    uint32_t blobs[kSetupInfoCount];
    for (int i = 0; i < kSetupInfoCount; ++i) {
        blobs[i] = trailer->setupInfo[i].length;
    }
    long size = std::fseek(container, 0, SEEK_END) == 0 ? std::ftell(container) : -1;
    return ProgressTotal(record->counts, record->expandedSize, image->offset, image->length,
                         size < 0 ? 0 : uint64_t(size), blobs, kSetupInfoCount);
}

SetupFailure ExtractSecondarySetup(int privateFolder, char16_t* reason) {
    if (reason) {
        reason[0] = 0;
    }
    char16_t modulePath[kPathBufferSize];
    modulePath[0] = 0;
    PlatformGetModuleFileName(moduleInstance, modulePath, kPathBufferSize);
    modulePath[kPathBufferSize - 1] = 0;
    std::FILE* container = PlatformOpenFile(modulePath, FileOpenMode::Read);
    if (!container) {
        return SetupFailure::CannotOpen;
    }
    privateFolderPath[0] = 0;
    ContainerTrailer trailer;
    IntegrityRecord record;
    SetupFailure failure = LoadContainerTrailer(container, &trailer, &record);
    if (failure != SetupFailure::None) {
        std::fclose(container);
        return failure;
    }
    PlatformGetModuleFileName(moduleInstance, bootstrapPath, kPathBufferSize);
    bootstrapPath[kPathBufferSize - 1] = 0;
    ShortenPath(bootstrapPath);

    uint32_t imageOffset = 0;
    failure = ChooseSecondaryImage(&trailer, &launchMode, &imageOffset);
    if (failure != SetupFailure::None) {
        std::fclose(container);
        return failure;
    }
    std::FILE* output = nullptr;
    tempSetupPath[0] = 0;
    if (!privateFolder) {
        output = CreateTemporarySetupFile(launchMode);
    } else if (CreatePrivateFolder()) {
        // A folder of this run's own: the first name is free.
        WideCopy(tempSetupPath, privateFolderPath);
        output = CreateFirstFreeName(int(WideLength(tempSetupPath)), launchMode, 1);
    }
    if (!output) {
        std::fclose(container);
        tempSetupPath[0] = 0;
        RemoveTemporarySetup();
        return SetupFailure::NoTempFile;
    }
    BeginProgress(WorkTotal(container, &trailer, &record, imageOffset));
    WriteProgress progress = {&AdvanceWindow, nullptr};
    SecondaryWrite written =
        WriteSecondarySetup(container, &trailer, &record, imageOffset, output, &progress);
    if (written == SecondaryWrite::WriteFailed) {
        KeepWriteFailureReason(reason);  // asked at once, while the system's error is the write's
    }
    // The last bytes reach the disk only now, so the flush and the close can
    // fail like any write.
    if (!PlatformFinishFile(output) && written == SecondaryWrite::Written) {
        written = SecondaryWrite::WriteFailed;
        KeepWriteFailureReason(reason);
    }
    std::fclose(container);
    if (written != SecondaryWrite::Written) {
        // Nothing of a damaged or incomplete setup may stay where it could be
        // run. A file whose setup information could not be read stays where
        // it was written straight into the temporary folder, as it always
        // did; a private folder never keeps a failed run's file.
        if (written != SecondaryWrite::Failed || privateFolderPath[0]) {
            RemoveTemporarySetup();
        }
        return SecondaryWriteFailure(written);
    }
    ShortenPath(tempSetupPath);
    return SetupFailure::None;
}
