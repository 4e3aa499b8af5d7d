// The hand-over to the extracted secondary setup at tempSetupPath: started as
// a program of its own, or loaded as a library whose `Setup` entry is called.
#ifndef KIV_BOOTSTRAP_LAUNCH_H
#define KIV_BOOTSTRAP_LAUNCH_H

// The calling convention of the library entry: stdcall on 32-bit Windows (the
// callee pops its two arguments). Other targets have only one convention, so
// the same code builds for the host tests.
#if defined(_WIN32) && defined(__i386__)
#define KIV_STDCALL __attribute__((stdcall))
#else
#define KIV_STDCALL
#endif

// `Setup(bootstrapPath, commandTail)`, exported undecorated by a secondary
// library, both in ANSI form. Its result is ignored.
typedef int(KIV_STDCALL* SetupEntry)(const char* bootstrapPath, const char* commandTail);

enum {
    kShowNormal = 5,           // SW_SHOW, whatever state the bootstrapper got
    kFirstStartedResult = 32,  // start results and library handles below fail
    kPumpPauseMs = 100,
    kErrorElevationRequired = 740,  // ERROR_ELEVATION_REQUIRED
};

// Starts the secondary command line `line` (see BuildSecondaryCommandLine)
// shown normally and gives the start result, 32 or more when started: with
// WinExec and the ANSI line where the code page holds both paths and the
// whole line, else with the wide line (CreateProcessW). With `process` not
// null it always takes the process-start call, which alone gives a process
// to wait for, and stores its handle there. When the system refuses the
// start with error 740 (the program needs elevation), it starts tempSetupPath
// again through the shell with the rest of the line as its arguments, so
// that Windows can ask the user; the shell's result is then the start result.
// Any other refusal is given as it is.
unsigned StartSecondaryProgram(char16_t* line, void** process);

// Starts tempSetupPath as a program with the line "<temp> <bootstrap> <tail>"
// (see BuildSecondaryCommandLine), shown normally: with WinExec and the ANSI
// line, as it always was, where the code page holds the whole line; else
// with the wide line (CreateProcessW), its result read by the same rule
// (StartSecondaryProgram). When the start fails it
// reports "Cannot load secondary setup. (2)", removes the temporary file (and
// its private folder) and
// gives 0; the window stays shown. Otherwise it hides the window, waits while
// the start result names a loaded module (serving the thread's messages), and
// gives 1, leaving the file to the running program. A setup configured to
// wait starts the program through the process-start call instead, waits for
// its end and removes the file (WaitForProgram, bootstrap/deployment.h).
int LaunchProgram();

// Loads tempSetupPath as a library (see LoadSecondaryLibrary), lets it load
// libraries from its own folder, hides the window, calls its `Setup` with
// the ANSI forms of bootstrapPath and commandTail (the best that the code
// page gives; characters it lacks arrive as best-fit letters or '?'),
// releases the library and gives 1. Gives 0
// after reporting "Cannot load secondary setup." (not loaded) or "Setup.exe
// is damaged. (2)" (no `Setup`; the library is released). Never removes the
// file: the entry sequence does, on every outcome.
int LaunchLibrary();

// Dispatches every message waiting in the thread's queue, then sleeps once
// for 100 milliseconds. A quit message is dispatched like any other.
void PumpMessages();

#endif
