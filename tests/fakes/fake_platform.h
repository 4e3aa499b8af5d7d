// A platform served from memory for host tests: the module path, the
// temporary directory and the short forms are what the test says, files are
// real files (under a test folder), and chosen paths can be made unreadable
// even for root. The calls of the hand-over and the entry sequence (and the
// progress window's, from fake_progress_window.cpp) are written to one
// ordered event log, so tests can check what happened in which order.
//
// The platform's paths and command line are UTF-16; the fake keeps them, and
// writes them into its log, as UTF-8, so tests read as they are meant. Its
// ANSI code page is Latin-1: it holds U+0000 to U+00FF and nothing else, and
// gives '?' for every other unit; the log shows ANSI text as UTF-8 too.
#ifndef KIV_TESTS_FAKES_FAKE_PLATFORM_H
#define KIV_TESTS_FAKES_FAKE_PLATFORM_H

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FakePlatform {
    std::string modulePath;
    bool hasTempPath = true;
    std::string tempPath;
    std::map<std::string, std::string> shortPaths;  // long path -> short form
    std::set<std::string> unreadable;               // opens for reading fail
    std::set<std::string> uncreatable;              // opens for writing fail
    int shortPathCalls = 0;

    // Ordered record: "OpenProgressWindow", "SetErrorMode(0x8001)",
    // "StartProgram(5)" (WinExec with the ANSI line), "StartProgramWide(5)",
    // "ModuleName(33)", "DispatchMessage", "Sleep(100)",
    // "SetDefaultDllDirectories(0xc00)", "SetDllDirectory()",
    // "LoadLibrary(<path>)", "LoadLibraryEx(<path>|0x900)",
    // "AddDllDirectory(<folder>)", "GetProcAddress(Setup)", "FreeLibrary",
    // "HideProgressWindow", "RemoveFile(<path>)", "CloseProgressWindow",
    // "WaitForProcess", "StartThroughShell(<program>|<parameters>|5)",
    // "MessageBox(<text>|<caption>|0x10)", "ReleaseProgressWindowResources".
    std::vector<std::string> events;

    std::string commandLine;         // what PlatformGetCommandLine gives, UTF-8
    std::u16string commandLineWide;  // kept for the pointer it gives

    // Process start, both kinds: lines longer than longestCommandLine (in
    // bytes or units) are refused with refusedResult; others give
    // startResult. A refused start of either kind gives refusedError as the
    // system's error. The start result names a module for the first moduleAliveQueries
    // questions of the module wait.
    unsigned startResult = 33;
    size_t longestCommandLine = 32767;
    unsigned refusedResult = 0;
    unsigned refusedError = 2;
    int moduleAliveQueries = 0;
    std::vector<std::string> startedLines;  // every line handed to a start, UTF-8
    // What a start through the shell gives (after a refusal for elevation,
    // refusedError 740).
    unsigned shellStartResult = 42;
    void* startedModule = nullptr;  // set by a start that succeeded

    // Whether the system restricts the library search
    // (SetDefaultDllDirectories exists): a current system when true, one
    // without the update when false.
    bool restrictsLibrarySearch = false;

    // Library load: the handle LoadLibrary gives (read as signed 32-bit by
    // the launch), and what the lookup of "Setup" gives.
    void* libraryHandle = reinterpret_cast<void*>(0x10000000);
    void* setupEntry = nullptr;

    int queuedMessages = 0;  // messages waiting in the thread's queue

    // The fake clock: PlatformTickCount gives tickCount, then moves it on by
    // tickStep, so each reading stands for that much work in between.
    unsigned tickCount = 0;
    unsigned tickStep = 0;

    // The progress window's pacing as the work drove it (the real pacing of
    // ui/progress_pacing.h over the fake clock, in fake_progress_window.cpp):
    // BeginProgress's total, the AdvanceProgress calls, the dispatches they
    // led to (each takes every queued message), the bar's appearance and
    // every position it was set to.
    struct Progress {
        int begun = 0;
        unsigned long long total = 0;
        int advances = 0;
        int dispatches = 0;
        int barShown = 0;
        std::vector<unsigned> positions;
    } progress;

    // Unattended deployment. The configuration resource's bytes (none when
    // hasConfigResource is false); and the wait for the process that the wide
    // start gave ("WaitForProcess", which dispatches the queued messages
    // and gives processExitCode, or fails when waitFails).
    bool hasConfigResource = false;
    std::vector<unsigned char> configResource;
    unsigned processExitCode = 0;
    bool waitFails = false;

    // Writing the temporary file. At most writeBudget bytes reach a file
    // opened for writing (-1: no limit); the write that would go past it
    // puts what fits and fails, as on a full disk. (Streams over a budget need
    // glibc's fopencookie: on other hosts the budget is not applied, see
    // AppliesWriteBudget.) flushFails and closeFails make PlatformFinishFile
    // fail at its flush or at its close (the stream is closed either way);
    // writeFailureReason is the system's reason that the platform gives for
    // any of these.
    long writeBudget = -1;
    bool writeFailsOnce = false;  // after the one write that fails, no limit
    bool flushFails = false;
    bool closeFails = false;
    std::string writeFailureReason = "There is not enough space on the disk.";

    // The private folder. randomBytes is what the random source gives, in
    // order (when it runs out, bytes counting up from 0x10); randomFails makes
    // the source fail. administrator: the process runs elevated or as SYSTEM.
    // Folders are made as real folders (exclusively) and logged as
    // "CreateFolder(<path>|<sddl>)" ("-" without one) and
    // "RemoveFolder(<path>)"; folderFails refuses every creation.
    std::vector<unsigned char> randomBytes;
    bool randomFails = false;
    int randomCalls = 0;
    unsigned char nextRandom = 0x10;
    bool administrator = false;
    bool folderFails = false;

    // The user's language, and the KIVSETUP/TEXTS resources the module
    // carries by language id. A wide box is logged as
    // "MessageBoxW(<text>|<caption>|<style>)" in UTF-8.
    unsigned short userLanguage = 0x0409;
    std::map<unsigned short, std::vector<unsigned char>> textResources;
};

// Whether the fake can hold a stream to writeBudget on this host.
bool AppliesWriteBudget();

// The fake that the Platform* functions consult; tests reset it in SetUp.
FakePlatform& TheFakePlatform();

// Resets the fake to a bootstrapper at `folder`/setup.exe whose temporary
// directory is `folder`/tmp with a trailing backslash, makes that folder (on
// Windows the backslash separates it from the name, so it must exist;
// elsewhere it is part of the file's name), and clears the paths that the
// extraction fills.
void ResetFakePlatform(const std::string& folder);

// Appends one entry to the fake's event log.
void RecordEvent(const std::string& event);

// The fake process handle that a wide start stores for a caller that asks.
void* FakeProcessHandle();

// UTF-8 and UTF-16, both ways (a lone surrogate becomes U+FFFD).
std::u16string Wide(const std::string& utf8);
std::string Utf8(const char16_t* text);
inline std::string Utf8(const std::u16string& text) {
    return Utf8(text.c_str());
}
// The UTF-8 form of text in the fake's code page (Latin-1).
std::string Utf8FromCodePage(const char* text);

// Writes the UTF-16 form of `utf8` into `buffer` of 256 units (cut at 255).
void SetWidePath(char16_t* buffer, const std::string& utf8);

// Opens a file by its UTF-8 name (the wide name on Windows).
std::FILE* OpenUtf8(const std::string& path, const char* mode);

#endif
