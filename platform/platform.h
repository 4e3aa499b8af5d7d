// The one seam between the bootstrapper and the operating system.
//
// Everything the payload code and the entry sequence ask of the system goes
// through these functions. The product links platform_win32.cpp; host tests
// link a fake (tests/fakes/) that serves the same calls from memory, so the
// ordering and failure rules can be checked natively. No Windows type appears
// here, so container/ and the tests need no Windows header.
//
// Paths and the command line are wide text inside: UTF-16 in char16_t, which
// on Windows is the system's own WCHAR (the host's wchar_t is 32-bit, hence
// not wchar_t). A path in any script can so be opened, created, removed and
// loaded whatever the system's ANSI code page is. Only what is handed on in
// ANSI form (WinExec's line, the arguments of a library's Setup, the message
// box) goes through the code page, see PlatformToCodePage.
#ifndef KIV_PLATFORM_PLATFORM_H
#define KIV_PLATFORM_PLATFORM_H

#include <cstdio>

// Writes the full path of `module`'s file into `buffer` (zero-terminated,
// within `size` UTF-16 units) and gives its length, or 0 on failure.
unsigned PlatformGetModuleFileName(void* module, char16_t* buffer, unsigned size);

// Writes the user's temporary directory, normally ending in a backslash, into
// `buffer` of `size` UTF-16 units and gives its length; leaves the buffer
// untouched and gives 0 when the system has none. Where the system has
// GetTempPath2W it is asked (a process running as SYSTEM then gets a folder
// that only SYSTEM may use), else GetTempPathW.
unsigned PlatformGetTempPath(unsigned size, char16_t* buffer);

// Writes the short (8.3) form of the existing file `path` into `buffer` of
// `size` UTF-16 units and gives its length. When the system has no short
// form, or it does not fit, the buffer is left as it was and the result is 0,
// or a length of `size` or more (the size the system would need).
unsigned PlatformGetShortPathName(const char16_t* path, char16_t* buffer, unsigned size);

enum class FileOpenMode {
    Read,       // "rb": an existing file, for reading
    Write,      // "wb": create or empty, for writing
    CreateNew,  // like Write, but fails when the name exists
};

// Opens `path` as a buffered binary stream that other processes may read and
// write while it is open. Gives nullptr on failure.
std::FILE* PlatformOpenFile(const char16_t* path, FileOpenMode mode);

// Removes the file `path`; a failure is not reported (nothing relies on it).
void PlatformRemoveFile(const char16_t* path);

// Writes out what `stream` still holds in its buffer and closes it; the
// stream is closed whatever happens. Gives 1 when both the flush and the
// close worked; otherwise 0, and the system's reason is kept for
// PlatformWriteFailureReason.
int PlatformFinishFile(std::FILE* stream);

// Writes the system's reason for the stream write, flush or close that failed
// last (FormatMessageW of the system's error code, wide so that a box in any
// language shows it as the system wrote it, its trailing line break cut)
// into `buffer` of `size` units, always zero-terminated; empty when the
// system gives no text. Must be asked right after the failing call, before
// any other call can change the error code.
void PlatformWriteFailureReason(char16_t* buffer, unsigned size);

// Fills `buffer` with `size` bytes from the system's cryptographic random
// generator (SystemFunction036 of ADVAPI32, loaded at run time from the
// system directory). Gives 1, or 0 when the generator is missing or fails;
// there is no weaker source behind it.
int PlatformRandomBytes(unsigned char* buffer, unsigned size);

// Gives 1 when the process runs elevated or as SYSTEM, else 0: when its
// token holds SYSTEM (S-1-5-18) as its user or the Administrators group
// (S-1-5-32-544) enabled (CheckTokenMembership), which an administrator's
// token does only once elevated, and always on systems without elevation.
// Also 0 when the call is missing.
int PlatformRunsAsAdministrator();

// Creates the folder `path`, failing when anything of that name exists, so
// that a folder made earlier by someone else is never taken for this run's.
// With `sddl` not null the folder gets the security descriptor that the SDDL
// string describes in the creating call itself (never set afterwards); a
// descriptor that the system cannot make fails the creation. Gives 1 when the
// folder was created, else 0.
int PlatformCreateFolder(const char16_t* path, const char* sddl);

// Removes the folder `path` when it is empty (never what it holds); a folder
// that holds anything stays, and a failure is not reported.
void PlatformRemoveFolder(const char16_t* path);

// Sets the process's error mode to `mode` (0x8001: no system dialog for
// critical errors or for files that cannot be opened) and drops the old one.
void PlatformSetErrorMode(unsigned mode);

// The raw command line the process was started with, program name included
// (GetCommandLineW: the ANSI form could turn a fullwidth quote into '"').
const char16_t* PlatformGetCommandLine();

// Converts the zero-terminated `text` into the process's ANSI code page, into
// `buffer` of `size` bytes, always zero-terminated.
// exact = 1: gives 1 only when the code page holds `text`: the conversion
// (WideCharToMultiByte with WC_NO_BEST_FIT_CHARS; flags 0 where the code
// page is UTF-8, which holds every string) uses no default character and
// converts back to the very same text, and the result fits. Otherwise gives
// 0 with `buffer` empty.
// exact = 0: the best form the code page gives (flags 0, what the system's
// ANSI calls give: best-fit letters, '?' for the rest); gives 1, or 0 with
// `buffer` empty when that does not fit.
int PlatformToCodePage(const char16_t* text, char* buffer, unsigned size, int exact);

// Starts the program that `commandLine` (ANSI) names with show state
// `showCommand` (WinExec). Gives the start result: 32 or more when the program
// was started, below 32 (an error code) when the system refused, also for a
// line it finds too long.
unsigned PlatformStartProgram(const char* commandLine, int showCommand);

// Starts the program that the wide `commandLine` names (CreateProcessW, no
// application name, so the line's first part, in quotes where it holds a
// blank, names the program) with show state `showCommand`. The system may
// write into the line while it works, hence not const. Gives a start result
// on the same rule as PlatformStartProgram: 32 or more when started; then the
// new process's handle is stored in *process when `process` is not null (the
// caller closes it), and closed otherwise. Below 32 when the system refused:
// the system's own error code is stored in *error when `error` is not null,
// and the result is that code where it is below 32, else 0.
unsigned PlatformStartProgramWide(char16_t* commandLine, int showCommand, void** process,
                                  unsigned* error);

// The system's error code for the last start that PlatformStartProgram saw
// refused (for instance 740, ERROR_ELEVATION_REQUIRED: the program asks for
// more rights than the bootstrapper has); 0 when no start was refused.
unsigned PlatformLastStartError();

// Starts the program file `program` with the arguments `parameters` through
// the shell (ShellExecuteExW, the default verb), which asks the user for the
// rights the program needs when it needs more than the caller has. The shell
// library is loaded from the system directory when first needed, not
// imported. Gives 32 or more when the program was started, below 32 when the
// shell or the user refused (or the shell is missing). With `process` not
// null, the new process's handle is stored there (null when the shell gives
// none); the caller closes it.
unsigned PlatformStartProgramThroughShell(const char16_t* program, const char16_t* parameters,
                                          int showCommand, void** process);

// Makes the system directory, and folders added later with
// PlatformAddLibraryFolder, the only places that libraries loaded by name
// come from (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32 and
// LOAD_LIBRARY_SEARCH_USER_DIRS), so that nothing is taken from the folder
// the program was started from. The call is looked up at run time: gives 1
// when the system has it and accepted it, 0 on systems without it.
int PlatformSetDefaultLibraryFolders();

// The older systems' partial remedy: takes the current folder out of the
// library search (SetDllDirectoryA with an empty string). Does nothing where
// even that call is missing (Windows XP before its first service pack).
void PlatformRemoveCurrentFolderFromSearch();

// Loads the library `path` into the process (LoadLibraryW, the system's
// standard search order). Gives its handle; the caller reads it as a signed
// 32-bit number, below 32 meaning failure.
void* PlatformLoadLibrary(const char16_t* path);

// Loads the library at the full path `path`, taking the libraries it imports
// from its own folder and the system directory only (LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR and LOAD_LIBRARY_SEARCH_SYSTEM32). Only for
// systems where PlatformSetDefaultLibraryFolders gave 1. Gives the handle as
// PlatformLoadLibrary does.
void* PlatformLoadLibraryWithItsFolder(const char16_t* path);

// Adds `folder` (a full path) to the places that libraries loaded by name
// come from after PlatformSetDefaultLibraryFolders (AddDllDirectory). Does
// nothing where the call is missing; a refusal is not reported.
void PlatformAddLibraryFolder(const char16_t* folder);

// Gives the address of the export named exactly `name` in `library`, or null.
void* PlatformGetProcAddress(void* library, const char* name);

// Releases a library that PlatformLoadLibrary loaded, so that its file can be
// removed afterwards.
void PlatformFreeLibrary(void* library);

// Takes the next message for any window of the thread out of the queue,
// translates its keys and dispatches it. Gives 1 when there was one, 0 when
// the queue was empty. A quit message is dispatched like any other.
int PlatformDispatchNextMessage();

// Milliseconds since the system started (GetTickCount), wrapping at 2^32:
// only for measuring how long work has gone on, by unsigned differences,
// which the wrap does not disturb.
unsigned PlatformTickCount();

// Pauses the thread for `milliseconds`.
void PlatformSleep(unsigned milliseconds);

// Shows a modal message box without owner window and returns once the user
// has dismissed it. `style` is the box's style bits (0x10: OK and the error
// icon).
void PlatformMessageBox(const char* text, const char* caption, unsigned style);

// Unattended deployment (a setup built with kivpack build --wait): its
// configuration resource, a start that keeps the program's process, and the
// wait for that process.

// Gives the bytes of the resource `name` of type `type` in `module`
// (FindResourceExW in the neutral language, LoadResource, LockResource,
// SizeofResource; `type` and `name` are numbers or ASCII texts of at most 31
// characters: a longer text is never found) and stores
// their count in *size; gives null, with *size 0, when the module has no such
// resource. The bytes belong to the loaded module and are only read.
const unsigned char* PlatformFindResourceBytes(void* module, const char* type, const char* name,
                                               unsigned* size);

// Waits for `process` to end while serving the thread's windows: whenever
// messages arrive it takes and dispatches all of them as
// PlatformDispatchNextMessage does (MsgWaitForMultipleObjects), so a waiting
// bootstrapper uses no processor time. Then stores the process's exit code
// in *exitCode and releases the handle. Gives 1, or 0 when the wait or the
// exit code could not be had (*exitCode is then left as it was).
int PlatformWaitForProcess(void* process, unsigned* exitCode);

// The user's texts: the language to show them in, the resources that hold
// them, and the box that shows them.

// The user's interface language id (GetUserDefaultUILanguage, looked up at
// run time; GetUserDefaultLangID where the system lacks it).
unsigned short PlatformUserLanguage();

// Gives the bytes of the resource `name` of type `type` in `module` in
// exactly the language `language` (FindResourceExW: never another language
// the system would pick), storing their count in *size; null, with *size 0,
// when there is none.
const unsigned char* PlatformFindResourceInLanguage(void* module, const char16_t* type,
                                                    const char16_t* name, unsigned short language,
                                                    unsigned* size);

// Shows a modal message box without owner window, as PlatformMessageBox
// does, with wide texts (MessageBoxW): a text in any script shows as it is.
void PlatformMessageBoxWide(const char16_t* text, const char16_t* caption, unsigned style);

#endif
