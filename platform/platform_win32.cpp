// The product's platform: the Win32 calls behind platform.h.
#include <windows.h>
// Only the types of the shell's start call: the call itself is looked up.
#include <shellapi.h>

#include "platform/open_file.h"
#include "platform/platform.h"

enum { kWidePathSize = 260 };

unsigned PlatformGetModuleFileName(void* module, char* buffer, unsigned size) {
    DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
    // Windows XP does not terminate a path that filled the buffer.
    if (size > 0) {
        buffer[size - 1] = 0;
    }
    return length;
}

unsigned PlatformGetTempPath(unsigned size, char* buffer) {
    return GetTempPathA(size, buffer);
}

unsigned PlatformGetShortPathName(const char* path, char* buffer, unsigned size) {
    return GetShortPathNameA(path, buffer, size);
}

std::FILE* PlatformOpenFile(const char* path, FileOpenMode mode) {
    return OpenSharedFile(path, mode);
}

void PlatformRemoveFile(const char* path) {
    DeleteFileA(path);
}

void PlatformSetErrorMode(unsigned mode) {
    SetErrorMode(mode);
}

const char* PlatformGetCommandLine() {
    return GetCommandLineA();
}

int PlatformIsLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) ? 1 : 0;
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

// A path or argument line of this program, in the ANSI code page, as the
// wide text that the shell takes; null when it does not convert.
static WCHAR* WideCopy(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    if (length <= 0) {
        return NULL;
    }
    WCHAR* wide = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, length * sizeof(WCHAR)));
    if (wide && MultiByteToWideChar(CP_ACP, 0, text, -1, wide, length) != length) {
        HeapFree(GetProcessHeap(), 0, wide);
        wide = NULL;
    }
    return wide;
}

unsigned PlatformStartProgramThroughShell(const char* program, const char* parameters,
                                          int showCommand) {
    // Imported, SHELL32 and what it pulls in would be loaded into every run,
    // for a start that few runs need; loaded by its full path from the
    // system directory, no planted copy can stand in for it.
    typedef BOOL(WINAPI * ShellExecuteExCall)(SHELLEXECUTEINFOW*);
    WCHAR library[MAX_PATH + 16];
    UINT folder = GetSystemDirectoryW(library, MAX_PATH);
    if (folder == 0 || folder >= MAX_PATH) {
        return 0;
    }
    lstrcpyW(library + folder, L"\\shell32.dll");
    HMODULE shell = LoadLibraryW(library);
    void* found = shell ? reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExW")) : NULL;
    auto call = reinterpret_cast<ShellExecuteExCall>(found);
    WCHAR* file = WideCopy(program);
    WCHAR* arguments = WideCopy(parameters);
    unsigned started = 0;
    if (call && file && arguments) {
        SHELLEXECUTEINFOW info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        // Finished before the call returns (the bootstrapper ends soon
        // after), and no box of the shell's own: a refusal is reported by
        // the bootstrapper's one box.
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpFile = file;
        info.lpParameters = arguments;
        info.nShow = showCommand;
        if (call(&info)) {
            UINT_PTR result = reinterpret_cast<UINT_PTR>(info.hInstApp);
            started = result >= 32 ? unsigned(result) : 32;
        }
    }
    if (file) {
        HeapFree(GetProcessHeap(), 0, file);
    }
    if (arguments) {
        HeapFree(GetProcessHeap(), 0, arguments);
    }
    return started;
}

// The library search calls came with later systems (and an update of
// Windows Vista and 7); the program must still start on Windows XP, so they
// are looked up rather than imported.
static void* Kernel32Call(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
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

void* PlatformLoadLibrary(const char* path) {
    return LoadLibraryA(path);
}

void* PlatformLoadLibraryWithItsFolder(const char* path) {
    return LoadLibraryExA(path, NULL, kSearchDllLoadDir | kSearchSystem32);
}

void PlatformAddLibraryFolder(const char* folder) {
    typedef void*(WINAPI * AddDllDirectoryCall)(const WCHAR*);
    auto call = reinterpret_cast<AddDllDirectoryCall>(Kernel32Call("AddDllDirectory"));
    // The call takes only a wide path; the folder is in the ANSI code page,
    // as every path of this program.
    WCHAR wide[kWidePathSize];
    if (call && MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, kWidePathSize) > 0) {
        call(wide);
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
    if (!PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        return 0;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return 1;
}

void PlatformSleep(unsigned milliseconds) {
    Sleep(milliseconds);
}

void PlatformMessageBox(const char* text, const char* caption, unsigned style) {
    MessageBoxA(NULL, text, caption, style);
}
