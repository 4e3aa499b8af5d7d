// The product's platform: the Win32 calls behind platform.h.
#include <windows.h>
// Only the types of the shell's start call: the call itself is looked up.
#include <shellapi.h>

#include <cstdlib>

#include "platform/open_file.h"
#include "platform/platform.h"

enum { kStartedResult = 32 };

// char16_t and WCHAR are both UTF-16 units of the same size; only the type
// names differ.
static WCHAR* W(char16_t* text) {
    return reinterpret_cast<WCHAR*>(text);
}
static const WCHAR* W(const char16_t* text) {
    return reinterpret_cast<const WCHAR*>(text);
}

unsigned PlatformGetModuleFileName(void* module, char16_t* buffer, unsigned size) {
    DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), W(buffer), size);
    // Windows XP does not terminate a path that filled the buffer.
    if (size > 0) {
        buffer[size - 1] = 0;
    }
    return length;
}

// The export `call` of the system library `name` ("\\shell32.dll"), loaded by
// its full path in the system directory so that no planted copy can stand
// in for it; null when the library or the export is missing.
static void* SystemLibraryCall(const WCHAR* name, const char* call) {
    WCHAR library[MAX_PATH + 16];
    UINT folder = GetSystemDirectoryW(library, MAX_PATH);
    if (folder == 0 || folder >= MAX_PATH) {
        return NULL;
    }
    for (WCHAR* at = library + folder; (*at++ = *name++) != 0;) {
    }
    HMODULE module = LoadLibraryExW(library, NULL, 0);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, call)) : NULL;
}

static void* Kernel32Call(const char* name);

unsigned PlatformGetTempPath(unsigned size, char16_t* buffer) {
    typedef DWORD(WINAPI * GetTempPathCall)(DWORD, WCHAR*);
    auto call = reinterpret_cast<GetTempPathCall>(Kernel32Call("GetTempPath2W"));
    return (call ? call : GetTempPathW)(size, W(buffer));
}

unsigned PlatformGetShortPathName(const char16_t* path, char16_t* buffer, unsigned size) {
    return GetShortPathNameW(W(path), W(buffer), size);
}

std::FILE* PlatformOpenFile(const char16_t* path, FileOpenMode mode) {
    std::FILE* stream = OpenSharedFile(path, mode);
    // Whatever failed before (a name tried and not found) is not a reason for
    // a write that fails later.
    SetLastError(0);
    return stream;
}

void PlatformRemoveFile(const char16_t* path) {
    DeleteFileW(W(path));
}

// The system's error code for the stream call that failed last. The
// runtime's stream calls end in WriteFile and CloseHandle and call nothing
// after a failure that could change the thread's last error; a write that
// the system took without a byte (a full disk, as the runtime reads it)
// leaves no error of its own.
static DWORD lastWriteError;

static void KeepWriteError() {
    lastWriteError = GetLastError();
    if (!lastWriteError) {
        lastWriteError = ERROR_DISK_FULL;
    }
}

int PlatformFinishFile(std::FILE* stream) {
    SetLastError(0);
    // fclose writes out the buffer first and fails when that fails.
    if (std::fclose(stream) != 0) {
        KeepWriteError();
        return 0;
    }
    return 1;
}

void PlatformWriteFailureReason(char16_t* buffer, unsigned size) {
    if (!lastWriteError) {
        KeepWriteError();
    }
    // Wide: the system writes its reason in the user's language, which the
    // ANSI code page need not hold.
    DWORD length = size ? FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                         NULL, lastWriteError, 0, W(buffer), size, NULL)
                        : 0;
    // The system's texts end in a line break, which the box must not show.
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n')) {
        --length;
    }
    if (size) {
        buffer[length] = 0;
    }
    lastWriteError = 0;
}

// ADVAPI32's calls are looked up rather than imported: only a run that makes
// a private folder needs them.
static void* AdvapiCall(const char* name) {
    return SystemLibraryCall(L"\\advapi32.dll", name);
}

int PlatformRandomBytes(unsigned char* buffer, unsigned size) {
    typedef BOOLEAN(WINAPI * RandomCall)(void*, ULONG);
    auto call = reinterpret_cast<RandomCall>(AdvapiCall("SystemFunction036"));
    return call && call(buffer, size) ? 1 : 0;
}

int PlatformRunsAsAdministrator() {
    typedef BOOL(WINAPI * MembershipCall)(HANDLE, const void*, BOOL*);
    auto membership = reinterpret_cast<MembershipCall>(AdvapiCall("CheckTokenMembership"));
    // S-1-5-18 (SYSTEM) and S-1-5-32-544 (Administrators), as the system
    // lays out a SID: revision, count, authority, then the parts. A token's
    // user counts as a member, so one call answers "runs as SYSTEM". The
    // group counts only where it is enabled: in an elevated token, or on
    // systems without elevation; the filtered token of an administrator
    // who did not elevate holds it for denying only. So the folder is locked
    // down exactly when the process is one that the access list admits.
    static const BYTE kSystem[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    static const BYTE kAdministrators[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
    BOOL member = FALSE;
    if (!membership) {
        return 0;
    }
    return (membership(NULL, kSystem, &member) && member) ||
           (membership(NULL, kAdministrators, &member) && member);
}

int PlatformCreateFolder(const char16_t* path, const char* sddl) {
    typedef BOOL(WINAPI * DescriptorCall)(const char*, DWORD, void**, ULONG*);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    if (sddl) {
        auto convert = reinterpret_cast<DescriptorCall>(
            AdvapiCall("ConvertStringSecurityDescriptorToSecurityDescriptorA"));
        // SDDL_REVISION_1; without the descriptor there is no folder, never
        // one with the temporary folder's inherited rights instead.
        if (!convert || !convert(sddl, 1, &attributes.lpSecurityDescriptor, NULL)) {
            return 0;
        }
    }
    int created = CreateDirectoryW(W(path), sddl ? &attributes : NULL) ? 1 : 0;
    if (attributes.lpSecurityDescriptor) {
        LocalFree(attributes.lpSecurityDescriptor);
    }
    return created;
}

void PlatformRemoveFolder(const char16_t* path) {
    RemoveDirectoryW(W(path));
}

void PlatformSetErrorMode(unsigned mode) {
    SetErrorMode(mode);
}

const char16_t* PlatformGetCommandLine() {
    return reinterpret_cast<const char16_t*>(GetCommandLineW());
}

enum { kUtf8CodePage = 65001 };

int PlatformToCodePage(const char16_t* text, char* buffer, unsigned size, int exact) {
    if (size == 0) {
        return 0;
    }
    buffer[0] = 0;
    // UTF-8 takes no WC_NO_BEST_FIT_CHARS and no default-character question:
    // it holds every string, and a lone surrogate shows in the way back.
    int utf8 = GetACP() == kUtf8CodePage;
    DWORD flags = exact && !utf8 ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL usedDefault = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, flags, W(text), -1, buffer, int(size), NULL,
                                    exact && !utf8 ? &usedDefault : NULL);
    if (bytes <= 0) {
        buffer[0] = 0;
        return 0;
    }
    if (!exact) {
        return 1;
    }
    // And back again: the code page holds the text only when that gives the
    // very same units. A byte never makes more than one unit (two bytes of a
    // double-byte character make one; four of UTF-8 make two).
    int held = !usedDefault;
    WCHAR* back = held ? static_cast<WCHAR*>(std::malloc(size_t(bytes) * sizeof(WCHAR))) : NULL;
    held = back && MultiByteToWideChar(CP_ACP, 0, buffer, bytes, back, bytes) > 0;
    // Unit by unit: lstrcmpW compares as the user's language does.
    for (int i = 0; held; ++i) {
        held = back[i] == WCHAR(text[i]);
        if (!text[i]) {
            break;
        }
    }
    std::free(back);
    if (!held) {
        buffer[0] = 0;
    }
    return held;
}

// The system's reason for the last refused start, read before any other
// call can overwrite the thread's last error.
static unsigned lastStartError = 0;

unsigned PlatformStartProgram(const char* commandLine, int showCommand) {
    SetLastError(0);
    UINT started = WinExec(commandLine, UINT(showCommand));
    if (started < 32) {
        lastStartError = GetLastError();
    }
    return started;
}

unsigned PlatformLastStartError() {
    return lastStartError;
}

unsigned PlatformStartProgramThroughShell(const char16_t* program, const char16_t* parameters,
                                          int showCommand, void** process) {
    // Imported, SHELL32 and what it pulls in would be loaded into every run,
    // for a start that few runs need; loaded by its full path from the
    // system directory, no planted copy can stand in for it.
    typedef BOOL(WINAPI * ShellExecuteExCall)(SHELLEXECUTEINFOW*);
    auto call = reinterpret_cast<ShellExecuteExCall>(
        SystemLibraryCall(L"\\shell32.dll", "ShellExecuteExW"));
    if (!call) {
        return 0;
    }
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    // Finished before the call returns (the bootstrapper ends soon after),
    // and no box of the shell's own: a refusal is reported by the
    // bootstrapper's one box. A setup that waits keeps the process.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.lpFile = reinterpret_cast<const WCHAR*>(program);
    info.lpParameters = reinterpret_cast<const WCHAR*>(parameters);
    info.nShow = showCommand;
    if (!call(&info)) {
        return 0;
    }
    if (process) {
        *process = info.hProcess;
    }
    UINT_PTR result = reinterpret_cast<UINT_PTR>(info.hInstApp);
    return result >= 32 ? unsigned(result) : 32;
}

unsigned PlatformStartProgramWide(char16_t* commandLine, int showCommand, void** process,
                                  unsigned* error) {
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = WORD(showCommand);
    PROCESS_INFORMATION started;
    if (!CreateProcessW(NULL, W(commandLine), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &started)) {
        DWORD code = GetLastError();
        if (error) {
            *error = code;
        }
        // WinExec's own results are the system's codes below 32 (2: file not
        // found, 11: bad format, ...), and 0 for the rest.
        return code < kStartedResult ? unsigned(code) : 0;
    }
    CloseHandle(started.hThread);
    if (process) {
        *process = started.hProcess;
    } else {
        CloseHandle(started.hProcess);
    }
    return kStartedResult + 1;  // what WinExec gives for a started program
}

// The library search calls came with later systems (and an update of
// Windows Vista and 7); the program must still start on Windows XP, so they
// are looked up rather than imported.
static void* Kernel32Call(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

enum : DWORD {
    kSearchDllLoadDir = 0x100,  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
    kSearchUserDirs = 0x400,    // LOAD_LIBRARY_SEARCH_USER_DIRS
    kSearchSystem32 = 0x800,    // LOAD_LIBRARY_SEARCH_SYSTEM32
};

int PlatformSetDefaultLibraryFolders() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesCall)(DWORD);
    auto call =
        reinterpret_cast<SetDefaultDllDirectoriesCall>(Kernel32Call("SetDefaultDllDirectories"));
    return call && call(kSearchSystem32 | kSearchUserDirs) ? 1 : 0;
}

void PlatformRemoveCurrentFolderFromSearch() {
    typedef BOOL(WINAPI * SetDllDirectoryCall)(LPCSTR);
    if (auto call = reinterpret_cast<SetDllDirectoryCall>(Kernel32Call("SetDllDirectoryA"))) {
        call("");
    }
}

void* PlatformLoadLibrary(const char16_t* path) {
    // LoadLibraryExW without flags is LoadLibraryW, whose import is saved.
    return LoadLibraryExW(W(path), NULL, 0);
}

void* PlatformLoadLibraryWithItsFolder(const char16_t* path) {
    return LoadLibraryExW(W(path), NULL, kSearchDllLoadDir | kSearchSystem32);
}

void PlatformAddLibraryFolder(const char16_t* folder) {
    typedef void*(WINAPI * AddDllDirectoryCall)(const WCHAR*);
    if (auto call = reinterpret_cast<AddDllDirectoryCall>(Kernel32Call("AddDllDirectory"))) {
        call(W(folder));
    }
}

void* PlatformGetProcAddress(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void PlatformFreeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

int PlatformDispatchNextMessage() {
    MSG message;
    // The wide calls: the thread's one window is a wide (Unicode) dialog.
    if (!PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
        return 0;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return 1;
}

unsigned PlatformTickCount() {
    return GetTickCount();
}

void PlatformSleep(unsigned milliseconds) {
    Sleep(milliseconds);
}

void PlatformMessageBox(const char* text, const char* caption, unsigned style) {
    MessageBoxA(NULL, text, caption, style);
}

void PlatformMessageBoxWide(const char16_t* text, const char16_t* caption, unsigned style) {
    MessageBoxW(NULL, reinterpret_cast<const wchar_t*>(text),
                reinterpret_cast<const wchar_t*>(caption), style);
}

unsigned short PlatformUserLanguage() {
    typedef LANGID(WINAPI * UserUiLanguageCall)();
    auto call = reinterpret_cast<UserUiLanguageCall>(Kernel32Call("GetUserDefaultUILanguage"));
    return call ? call() : GetUserDefaultLangID();
}

const unsigned char* PlatformFindResourceInLanguage(void* module, const char16_t* type,
                                                    const char16_t* name, unsigned short language,
                                                    unsigned* size) {
    *size = 0;
    HMODULE owner = static_cast<HMODULE>(module);
    HRSRC found = FindResourceExW(owner, reinterpret_cast<const wchar_t*>(type),
                                  reinterpret_cast<const wchar_t*>(name), language);
    HGLOBAL loaded = found ? LoadResource(owner, found) : NULL;
    const void* bytes = loaded ? LockResource(loaded) : NULL;
    if (bytes == NULL) {
        return NULL;
    }
    *size = SizeofResource(owner, found);
    return static_cast<const unsigned char*>(bytes);
}

// A resource's type or name in UTF-16: a number stays as it is; a text
// (the program's own ASCII names) is widened into `wide`, which holds
// kResourceNameUnits units; null when it does not fit.
enum { kResourceNameUnits = 32 };
static const char16_t* WideResourceName(const char* name, char16_t* wide) {
    if (IS_INTRESOURCE(name)) {
        return reinterpret_cast<const char16_t*>(name);
    }
    for (unsigned i = 0; i < kResourceNameUnits; ++i) {
        if ((wide[i] = static_cast<unsigned char>(name[i])) == 0) {
            return wide;
        }
    }
    return NULL;
}

// Through the wide lookup in the neutral language, which is what the system's
// own FindResourceA does: one import fewer.
const unsigned char* PlatformFindResourceBytes(void* module, const char* type, const char* name,
                                               unsigned* size) {
    char16_t wideType[kResourceNameUnits], wideName[kResourceNameUnits];
    const char16_t* t = WideResourceName(type, wideType);
    const char16_t* n = WideResourceName(name, wideName);
    if (t == NULL || n == NULL) {
        *size = 0;
        return NULL;
    }
    return PlatformFindResourceInLanguage(module, t, n, 0, size);
}

int PlatformWaitForProcess(void* process, unsigned* exitCode) {
    HANDLE handle = static_cast<HANDLE>(process);
    DWORD woke;
    // The queue is emptied after every wake, so no message is left waiting
    // unseen while the next wait sleeps.
    while ((woke = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT)) ==
           WAIT_OBJECT_0 + 1) {
        while (PlatformDispatchNextMessage()) {
        }
    }
    DWORD code = 0;
    int ended = woke == WAIT_OBJECT_0 && GetExitCodeProcess(handle, &code);
    CloseHandle(handle);
    if (ended) {
        *exitCode = code;
    }
    return ended;
}
