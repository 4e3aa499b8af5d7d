/*
 * A test double for the platform layer: each Platform* call here answers from one shared
 * FakePlatform, not the system, and most of them append a line to its event list so a test can
 * check which calls came and in what order. ResetFakePlatform gives a test fresh defaults, points
 * the module path and temp folder into the test's own folder, and empties the global path buffers.
 * Text crosses between the product's UTF-16 and the tests' UTF-8 through Wide and Utf8. Each start
 * records its line and sets startedModule, which the module-name query then answers a limited
 * number of times. On glibc, files opened for writing pass through a stream whose write budget can
 * cut writes short, as a full disk would.
 */
#include "tests/fakes/fake_platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

#include "platform/open_file.h"
#include "platform/platform.h"
#include "platform/utf8_text.h"
#include "common/utf16.h"
#include "state/setup_state.h"

// Built on first use and shared by every call in the process, so state carries from one test to
// the next unless it is reset.
FakePlatform& TheFakePlatform() {
    static FakePlatform fake;
    return fake;
}

void ResetFakePlatform(const std::string& folder) {
    FakePlatform& fake = TheFakePlatform();
    // Assigning a fresh FakePlatform drops every counter, queue, event and setting of the previous
    // test before the paths are set.
    fake = FakePlatform();
    fake.modulePath = folder + "/setup.exe";
    // The temp path ends in a backslash, the form the product is given, while the folder itself is
    // made with a slash; a failure to create it is ignored through ec.
    fake.tempPath = folder + "/tmp\\";
    std::error_code ec;
    std::filesystem::create_directory(std::filesystem::u8path(folder + "/tmp"), ec);
    // Empties the global path buffers the code under test fills, so no path from an earlier test
    // is seen.
    bootstrapPath[0] = 0;
    tempSetupPath[0] = 0;
    privateFolderPath[0] = 0;
}

// Decodes one code point at a time and re-encodes it as one or two UTF-16 units; an invalid byte
// becomes U+FFFD and is skipped on its own, so the loop always advances. Example: C3 A9 gives the
// single unit 0x00E9.
std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t c;
        if (!Utf8Decode(bytes, utf8.size(), &i, &c)) {
            c = 0xFFFD;  // the tests' names are UTF-8; a stray byte shows
            ++i;
        }
        char16_t units[2];
        out.append(units, Utf16Encode(c, units));
    }
    return out;
}

std::string Utf8(const char16_t* text) {
    return Utf8FromUtf16(text);
}

// Reads each byte as the code point of the same value: byte 0xE9 becomes U+00E9, then UTF-8 C3 A9.
// PlatformToCodePage maps units up to 0xFF back to the same bytes, so the two agree.
std::string Utf8FromCodePage(const char* text) {
    std::u16string wide;
    for (const char* p = text; *p; ++p) {
        wide += char16_t(static_cast<unsigned char>(*p));
    }
    return Utf8(wide);
}

// Cut to kPathBufferSize - 1 units, so the text and its zero fit a path buffer of kPathBufferSize.
void SetWidePath(char16_t* buffer, const std::string& utf8) {
    std::u16string wide = Wide(utf8).substr(0, kPathBufferSize - 1);
    WideCopy(buffer, wide.c_str());
}

// On Windows it goes through _wfopen so that non-ASCII names open; elsewhere the UTF-8 bytes are
// the file name.
std::FILE* OpenUtf8(const std::string& path, const char* mode) {
#if defined(_WIN32)
    std::u16string wideMode = Wide(mode);
    return _wfopen(reinterpret_cast<const wchar_t*>(Wide(path).c_str()),
                   reinterpret_cast<const wchar_t*>(wideMode.c_str()));
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Copies like the Win32 calls: the whole text when it fits with its zero,
// else nothing and the size it would need.
static unsigned CopyOut(const std::string& utf8, char16_t* buffer, unsigned size) {
    std::u16string text = Wide(utf8);
    // Example: for "C:\a" (4 units), a size of 4 writes nothing and returns 5; a size of 5 copies
    // the text and returns 4.
    if (text.size() + 1 > size) {
        return unsigned(text.size() + 1);
    }
    WideCopy(buffer, text.c_str());
    return unsigned(text.size());
}

void RecordEvent(const std::string& event) {
    TheFakePlatform().events.push_back(event);
}

// The same non-null value is given out as the process handle of every successful start;
// PlatformWaitForProcess compares against it to tell a known handle from an unknown one.
void* FakeProcessHandle() {
    return reinterpret_cast<void*>(uintptr_t(0x4400));
}

unsigned PlatformGetModuleFileName(void* module, char16_t* buffer, unsigned size) {
    FakePlatform& fake = TheFakePlatform();
    // Each query about the started program is recorded and spends one of moduleAliveQueries; once
    // none remain, the call gives 0 and an empty buffer, as for a program that has ended.
    if (module != nullptr && module == fake.startedModule) {
        RecordEvent("ModuleName(" + std::to_string(uintptr_t(module)) + ")");
        if (fake.moduleAliveQueries <= 0) {
            buffer[0] = 0;
            return 0;
        }
        --fake.moduleAliveQueries;
        return CopyOut("C:\\secondary.exe", buffer, size);
    }
    // Any other module, null included, gets modulePath cut to size - 1 units and zero-ended; the
    // count returned leaves out the zero.
    std::u16string path = Wide(fake.modulePath);
    // GetModuleFileNameW truncates a long path to the buffer.
    size_t n = path.size() < size - 1 ? path.size() : size - 1;
    path.resize(n);
    WideCopy(buffer, path.c_str());
    return unsigned(n);
}

unsigned PlatformGetTempPath(unsigned size, char16_t* buffer) {
    // With hasTempPath false the call fails with 0 and writes nothing.
    if (!TheFakePlatform().hasTempPath) {
        return 0;
    }
    return CopyOut(TheFakePlatform().tempPath, buffer, size);
}

unsigned PlatformGetShortPathName(const char16_t* path, char16_t* buffer, unsigned size) {
    FakePlatform& fake = TheFakePlatform();
    // Every call is counted, found or not; a path missing from shortPaths fails with 0.
    ++fake.shortPathCalls;
    auto it = fake.shortPaths.find(Utf8(path));
    if (it == fake.shortPaths.end()) {
        return 0;
    }
    return CopyOut(it->second, buffer, size);
}

#if defined(__GLIBC__)
// AppliesWriteBudget lets a test know whether the budget is in force: true here, false where files
// are opened plainly.
bool AppliesWriteBudget() {
    return true;
}

// A stream over a real file that lets at most the fake's writeBudget bytes
// through: what the system's write does when the disk fills up.
namespace {
struct BudgetFile {
    std::FILE* file;  // the real file, written through its descriptor
};
}  // namespace

static ssize_t BudgetWrite(void* cookie, const char* data, size_t size) {
    FakePlatform& fake = TheFakePlatform();
    int fd = fileno(static_cast<BudgetFile*>(cookie)->file);
    size_t allowed = size;
    // A negative budget means no limit. Example: with a budget of 10, a 64-byte flush writes 10,
    // the budget drops to 0, and the short count makes the stream report an error with ENOSPC.
    if (fake.writeBudget >= 0 && size_t(fake.writeBudget) < size) {
        allowed = size_t(fake.writeBudget);
    }
    ssize_t done = allowed > 0 ? write(fd, data, allowed) : 0;
    if (done > 0 && fake.writeBudget >= 0) {
        fake.writeBudget -= done;
    }
    if (done < 0 || size_t(done) < size) {
        // With writeFailsOnce, the first short write lifts the limit, so every later write goes
        // through.
        if (fake.writeFailsOnce) {
            fake.writeBudget = -1;
        }
        errno = ENOSPC;
        // What was written, never -1: glibc adds a -1 from a cookie to the
        // bytes still to write when a write bypasses the stream's buffer
        // (any block larger than it), and then copies past the caller's
        // data. A short count sets the stream's error just the same.
        return done < 0 ? 0 : done;
    }
    return done;
}

// Seeks move the real file's descriptor, so the stream and the file agree on the position.
static int BudgetSeek(void* cookie, off64_t* position, int whence) {
    off64_t at = lseek64(fileno(static_cast<BudgetFile*>(cookie)->file), *position, whence);
    if (at < 0) {
        return -1;
    }
    *position = at;
    return 0;
}

// Closing the stream also closes the real file and frees the cookie, so the caller closes only the
// stream OpenWithBudget returns.
static int BudgetClose(void* cookie) {
    auto* budget = static_cast<BudgetFile*>(cookie);
    int closed = std::fclose(budget->file);
    delete budget;
    return closed;
}

static std::FILE* OpenWithBudget(std::FILE* file) {
    cookie_io_functions_t calls = {nullptr, BudgetWrite, BudgetSeek, BudgetClose};
    std::FILE* stream = fopencookie(new BudgetFile{file}, "wb", calls);
    // The same buffer as the product's streams, so that failures come where
    // they would.
    std::setvbuf(stream, nullptr, _IOFBF, 64 * 1024);
    return stream;
}
#else
bool AppliesWriteBudget() {
    return false;
}
#endif

std::FILE* PlatformOpenFile(const char16_t* path, FileOpenMode mode) {
    FakePlatform& fake = TheFakePlatform();
    // Paths in unreadable fail to open for reading and paths in uncreatable fail for any other
    // mode, before the disk is touched.
    if (mode == FileOpenMode::Read && fake.unreadable.count(Utf8(path))) {
        return nullptr;
    }
    if (mode != FileOpenMode::Read && fake.uncreatable.count(Utf8(path))) {
        return nullptr;
    }
    std::FILE* file = OpenSharedFile(path, mode);
#if defined(__GLIBC__)
    // Only streams opened for writing get the budget; a stream opened for reading comes back as it
    // was opened.
    if (file && mode != FileOpenMode::Read) {
        return OpenWithBudget(file);
    }
#endif
    return file;
}

int PlatformFinishFile(std::FILE* stream) {
    FakePlatform& fake = TheFakePlatform();
    // Both steps always run, so the stream is closed even when the flush fails; flushFails and
    // closeFails turn a real success into a failure.
    int flushed = std::fflush(stream) == 0 && !fake.flushFails;
    int closed = std::fclose(stream) == 0 && !fake.closeFails;
    return flushed && closed;
}

void PlatformWriteFailureReason(char16_t* buffer, unsigned size) {
    std::u16string reason = Wide(TheFakePlatform().writeFailureReason);
    // A size of 0 writes nothing; otherwise the reason is cut to size - 1 units and zero-ended.
    if (size == 0) {
        return;
    }
    size_t length = reason.size() < size - 1 ? reason.size() : size - 1;
    reason.copy(buffer, length);
    buffer[length] = 0;
}

int PlatformRandomBytes(unsigned char* buffer, unsigned size) {
    FakePlatform& fake = TheFakePlatform();
    ++fake.randomCalls;
    if (fake.randomFails) {
        return 0;
    }
    // Queued randomBytes go out first, in order, and after them the bytes count up from
    // nextRandom; randomCalls counts every call, failed ones included.
    for (unsigned i = 0; i < size; ++i) {
        if (!fake.randomBytes.empty()) {
            buffer[i] = fake.randomBytes.front();
            fake.randomBytes.erase(fake.randomBytes.begin());
        } else {
            buffer[i] = fake.nextRandom++;
        }
    }
    return 1;
}

int PlatformRunsAsAdministrator() {
    return TheFakePlatform().administrator ? 1 : 0;
}

int PlatformCreateFolder(const char16_t* path, const char* sddl) {
    FakePlatform& fake = TheFakePlatform();
    // The descriptor is recorded as given, or as "-" when null, so a test can see which folders
    // got one.
    RecordEvent("CreateFolder(" + Utf8(path) + "|" + (sddl ? sddl : "-") + ")");
    if (fake.folderFails) {
        return 0;
    }
    std::error_code ec;
    // create_directory reports an existing folder as "not created", without
    // an error: exclusive, as CreateDirectoryW is.
    return std::filesystem::create_directory(std::filesystem::u8path(Utf8(path)), ec) && !ec;
}

void PlatformRemoveFolder(const char16_t* path) {
    RecordEvent("RemoveFolder(" + Utf8(path) + ")");
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::u8path(Utf8(path));
    // Only an existing, empty folder is removed; any error is ignored.
    if (std::filesystem::is_directory(folder, ec) && std::filesystem::is_empty(folder, ec)) {
        std::filesystem::remove(folder, ec);
    }
}

void PlatformRemoveFile(const char16_t* path) {
    RecordEvent("RemoveFile(" + Utf8(path) + ")");
#if defined(_WIN32)
    _wremove(reinterpret_cast<const wchar_t*>(path));
#else
    std::remove(Utf8(path).c_str());
#endif
}

void PlatformSetErrorMode(unsigned mode) {
    char text[32];
    std::snprintf(text, sizeof text, "SetErrorMode(0x%x)", mode);
    RecordEvent(text);
}

const char16_t* PlatformGetCommandLine() {
    FakePlatform& fake = TheFakePlatform();
    // Rebuilt from commandLine on every call, so the pointer holds only until the next call or
    // reset.
    fake.commandLineWide = Wide(fake.commandLine);
    return fake.commandLineWide.c_str();
}

// Behaves as a code page holding only U+0000 to U+00FF: with exact set, a unit above that fails
// with an empty buffer; without it, the unit becomes '?'. "a€" with exact 0 gives "a?". A text
// that does not fit with its zero fails too.
int PlatformToCodePage(const char16_t* text, char* buffer, unsigned size, int exact) {
    if (size == 0) {
        return 0;
    }
    size_t length = WideLength(text);
    buffer[0] = 0;
    if (length + 1 > size) {
        return 0;
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] > 0xFF && exact) {
            buffer[0] = 0;
            return 0;
        }
        buffer[i] = text[i] > 0xFF ? '?' : char(text[i]);
    }
    buffer[length] = 0;
    return 1;
}

// The start's common part: records the line, refuses a line that is too
// long, and otherwise gives startResult.
static unsigned FakeStart(const char* kind, const std::string& line, size_t length,
                          int showCommand) {
    // The line is recorded before the length check, so refused starts show in startedLines as
    // well; a line longer than longestCommandLine units gives refusedResult and leaves
    // startedModule as it was.
    FakePlatform& fake = TheFakePlatform();
    RecordEvent(std::string(kind) + "(" + std::to_string(showCommand) + ")");
    fake.startedLines.push_back(line);
    if (length > fake.longestCommandLine) {
        return fake.refusedResult;
    }
    // A result of 32 or more is a success and also becomes the started module, which
    // PlatformGetModuleFileName then recognises; a lower one clears it.
    fake.startedModule =
        fake.startResult >= 32 ? reinterpret_cast<void*>(uintptr_t(fake.startResult)) : nullptr;
    return fake.startResult;
}

unsigned PlatformStartProgram(const char* commandLine, int showCommand) {
    return FakeStart("StartProgram", Utf8FromCodePage(commandLine), std::strlen(commandLine),
                     showCommand);
}

unsigned PlatformStartProgramWide(char16_t* commandLine, int showCommand, void** process,
                                  unsigned* error) {
    unsigned started =
        FakeStart("StartProgramWide", Utf8(commandLine), WideLength(commandLine), showCommand);
    // The handle is given only on success and the error only on failure; refusedError also answers
    // PlatformLastStartError.
    if (started >= 32 && process) {
        *process = FakeProcessHandle();
    }
    if (started < 32 && error) {
        *error = TheFakePlatform().refusedError;
    }
    return started;
}

unsigned PlatformLastStartError() {
    return TheFakePlatform().refusedError;
}

unsigned PlatformStartProgramThroughShell(const char16_t* program, const char16_t* parameters,
                                          int showCommand, void** process) {
    RecordEvent("StartThroughShell(" + Utf8(program) + "|" + Utf8(parameters) + "|" +
                std::to_string(showCommand) + ")");
    FakePlatform& fake = TheFakePlatform();
    // No length limit applies here: shellStartResult alone decides success and the started module.
    fake.startedModule = fake.shellStartResult >= 32
                             ? reinterpret_cast<void*>(uintptr_t(fake.shellStartResult))
                             : nullptr;
    if (fake.shellStartResult >= 32 && process) {
        *process = FakeProcessHandle();
    }
    return fake.shellStartResult;
}

void* PlatformLoadLibrary(const char16_t* path) {
    RecordEvent("LoadLibrary(" + Utf8(path) + ")");
    return TheFakePlatform().libraryHandle;
}

int PlatformSetDefaultLibraryFolders() {
    // Recorded also where the call is missing: the attempt comes first.
    RecordEvent("SetDefaultDllDirectories(0xc00)");
    // With restrictsLibrarySearch false the call reports failure after recording the attempt.
    return TheFakePlatform().restrictsLibrarySearch ? 1 : 0;
}

void PlatformRemoveCurrentFolderFromSearch() {
    RecordEvent("SetDllDirectory()");
}

void* PlatformLoadLibraryWithItsFolder(const char16_t* path) {
    RecordEvent("LoadLibraryEx(" + Utf8(path) + "|0x900)");
    return TheFakePlatform().libraryHandle;
}

void PlatformAddLibraryFolder(const char16_t* folder) {
    RecordEvent("AddDllDirectory(" + Utf8(folder) + ")");
}

void* PlatformGetProcAddress(void*, const char* name) {
    RecordEvent(std::string("GetProcAddress(") + name + ")");
    // Only "Setup" resolves, to setupEntry; any other name gives null.
    return std::strcmp(name, "Setup") == 0 ? TheFakePlatform().setupEntry : nullptr;
}

void PlatformFreeLibrary(void*) {
    RecordEvent("FreeLibrary");
}

int PlatformDispatchNextMessage() {
    FakePlatform& fake = TheFakePlatform();
    // Each call spends one of queuedMessages and gives 0 once none remain, which ends a caller's
    // dispatch loop.
    if (fake.queuedMessages <= 0) {
        return 0;
    }
    --fake.queuedMessages;
    RecordEvent("DispatchMessage");
    return 1;
}

unsigned PlatformTickCount() {
    FakePlatform& fake = TheFakePlatform();
    // Each read gives the current tick and then advances it by tickStep, so a polling loop sees
    // time move in fixed steps; a tickStep of 0 stops the clock.
    unsigned now = fake.tickCount;
    fake.tickCount += fake.tickStep;
    return now;
}

void PlatformSleep(unsigned milliseconds) {
    RecordEvent("Sleep(" + std::to_string(milliseconds) + ")");
}

void PlatformMessageBox(const char* text, const char* caption, unsigned style) {
    char bits[16];
    std::snprintf(bits, sizeof bits, "0x%x", style);
    // The text is read byte for byte as Latin-1, like the started lines; the caption is taken as
    // it is.
    RecordEvent("MessageBox(" + Utf8FromCodePage(text) + "|" + caption + "|" + bits + ")");
}

void PlatformMessageBoxWide(const char16_t* text, const char16_t* caption, unsigned style) {
    char bits[16];
    std::snprintf(bits, sizeof bits, "0x%x", style);
    RecordEvent("MessageBoxW(" + Utf8(text) + "|" + Utf8(caption) + "|" + bits + ")");
}

unsigned short PlatformUserLanguage() {
    return TheFakePlatform().userLanguage;
}

const unsigned char* PlatformFindResourceInLanguage(void*, const char16_t* type,
                                                    const char16_t* name, unsigned short language,
                                                    unsigned* size) {
    FakePlatform& fake = TheFakePlatform();
    *size = 0;
    // Texts are keyed by language; only type KIVSETUP and name TEXTS with a stored language are
    // found, and size stays 0 otherwise.
    auto found = fake.textResources.find(language);
    if (Utf8(type) != "KIVSETUP" || Utf8(name) != "TEXTS" || found == fake.textResources.end()) {
        return nullptr;
    }
    *size = unsigned(found->second.size());
    return found->second.data();
}

const unsigned char* PlatformFindResourceBytes(void*, const char* type, const char* name,
                                               unsigned* size) {
    FakePlatform& fake = TheFakePlatform();
    // Not logged: every run reads it, and the tests of the plain run's order
    // have no use for it. The type and name are checked instead.
    *size = 0;
    if (!fake.hasConfigResource || std::string(type) != "KIVSETUP" ||
        std::string(name) != "CONFIG") {
        return nullptr;
    }
    *size = unsigned(fake.configResource.size());
    return fake.configResource.data();
}

int PlatformWaitForProcess(void* process, unsigned* exitCode) {
    FakePlatform& fake = TheFakePlatform();
    RecordEvent(process == FakeProcessHandle() ? "WaitForProcess" : "WaitForProcess(unknown)");
    // Drains every queued message first, so the DispatchMessage events come before the outcome;
    // then waitFails decides between failure and processExitCode.
    while (PlatformDispatchNextMessage()) {
    }
    if (fake.waitFails) {
        return 0;
    }
    *exitCode = fake.processExitCode;
    return 1;
}
