#include "container/extract_setup.h"

#include <cstring>

#include "container/rewrite.h"
#include "container/setup_messages.h"
#include "platform/platform.h"
#include "common/utf16.h"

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

std::FILE* CreateTemporarySetupFile(LaunchMode mode) {
    tempSetupPath[0] = 0;
    PlatformGetTempPath(kPathBufferSize, tempSetupPath);
    tempSetupPath[kPathBufferSize - 1] = 0;
    int length = int(WideLength(tempSetupPath));
    // The name brings its own backslash, so it takes the place of a trailing one.
    int at = (length >= 1 && tempSetupPath[length - 1] == '\\') ? length - 1 : length;
    const char* extension = mode == LaunchMode::Program ? "exe" : "dll";

    char16_t name[16];
    for (int n = 0; n < kTempNameAttempts; ++n) {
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
    return nullptr;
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

// Reports "Cannot open <path>." (cut to the latch's size by ReportError),
// with the path as well as the code page of the message box can show it.
static void ReportCannotOpen(const char16_t* path) {
    char message[1024];
    size_t prefix = sizeof(KIV_MSG_CANNOT_OPEN_PREFIX) - 1;
    std::memcpy(message, KIV_MSG_CANNOT_OPEN_PREFIX, prefix);
    // 255 units take at most 765 bytes in any code page: this always fits.
    PlatformToCodePage(path, message + prefix, unsigned(sizeof message - prefix - 1), 0);
    size_t end = prefix + std::strlen(message + prefix);
    message[end] = '.';
    message[end + 1] = 0;
    ReportError(message);
}

int ExtractSecondarySetup() {
    char16_t modulePath[kPathBufferSize];
    modulePath[0] = 0;
    PlatformGetModuleFileName(moduleInstance, modulePath, kPathBufferSize);
    modulePath[kPathBufferSize - 1] = 0;
    std::FILE* container = PlatformOpenFile(modulePath, FileOpenMode::Read);
    if (!container) {
        ReportCannotOpen(modulePath);
        return 0;
    }
    ContainerTrailer trailer;
    IntegrityRecord record;
    if (!LoadContainerTrailer(container, &trailer, &record)) {
        std::fclose(container);
        return 0;
    }
    PlatformGetModuleFileName(moduleInstance, bootstrapPath, kPathBufferSize);
    bootstrapPath[kPathBufferSize - 1] = 0;
    ShortenPath(bootstrapPath);

    uint32_t imageOffset = 0;
    if (!ChooseSecondaryImage(&trailer, &launchMode, &imageOffset)) {
        std::fclose(container);
        return 0;
    }
    std::FILE* output = CreateTemporarySetupFile(launchMode);
    if (!output) {
        ReportError(KIV_MSG_NO_TEMP_FILE);
        std::fclose(container);
        return 0;
    }
    SecondaryWrite written = WriteSecondarySetup(container, &trailer, &record, imageOffset, output);
    if (written != SecondaryWrite::Written) {
        std::fclose(container);
        std::fclose(output);
        if (written == SecondaryWrite::Damaged) {
            // Nothing of a damaged setup may stay where it could be run.
            PlatformRemoveFile(tempSetupPath);
        }
        return 0;
    }
    std::fclose(output);
    std::fclose(container);
    ShortenPath(tempSetupPath);
    return 1;
}
