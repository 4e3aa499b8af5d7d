// Drives the bootstrapper for the end-to-end tests, inside Wine, one run after
// the other as a plan file lists them:
//
//   acp <code page>   (optional, first: the ANSI code page the runs need;
//                      the driver refuses to run under any other)
//   run <name>
//   temp <folder given to the bootstrapper as TMP and TEMP>
//   out <folder for this run's results>
//   cmd <the bootstrapper's raw command line, unit for unit>
//   await        (optional: wait for the secondary program's report)
//   end
//
// The plan is UTF-8, and so is every result file: names and command lines
// may be in any script, whatever the ANSI code page.
// For each run it starts the command line, answers every message box
// captioned "Setup" that the bootstrapper's process shows (reading its text
// and noting the other visible windows of that process at that moment, which
// must be none), presses OK, and writes <out>\result.txt:
//
//   exit=<exit code>  boxes=<count>  box=<text, \r and \n escaped>
//   others=<visible windows of the process beside the box>
//
// The secondary setups write their reports to <out>\secondary.txt (through
// KIV_E2E_REPORT). Every wait is bounded, in minutes, so a hanging run cannot
// block the whole suite, and ends as soon as what it waits for has happened;
// one that gives up writes timeout=<what it waited for, and how long>.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "tests/wine/static_text.h"

enum { kRunLimitMs = 5 * 60 * 1000, kPollMs = 50, kMaxBoxes = 8 };

struct Run {
    wchar_t name[128];
    wchar_t temp[1024];
    wchar_t out[1024];
    wchar_t cmd[8192];
    int await;
};

struct BoxScan {
    DWORD process;
    HWND answered[kMaxBoxes];
    int boxes;
    wchar_t texts[kMaxBoxes][1024];
    int others;
};

// Writes `text` to `f` in UTF-8.
static void PutUtf8(FILE* f, const wchar_t* text) {
    static char bytes[32768];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
    if (n > 1) {
        fwrite(bytes, 1, size_t(n - 1), f);
    }
}

static BOOL CALLBACK CountOtherWindow(HWND window, LPARAM data) {
    BoxScan* scan = reinterpret_cast<BoxScan*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t title[64] = L"";
    GetWindowTextW(window, title, 64);
    if (process == scan->process && IsWindowVisible(window) && wcscmp(title, L"Setup") != 0) {
        ++scan->others;
    }
    return TRUE;
}

static BOOL CALLBACK FindBox(HWND window, LPARAM data) {
    BoxScan* scan = reinterpret_cast<BoxScan*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t cls[32] = L"", title[64] = L"";
    GetClassNameW(window, cls, 32);
    GetWindowTextW(window, title, 64);
    if (process != scan->process || wcscmp(cls, L"#32770") != 0 || wcscmp(title, L"Setup") != 0 ||
        !IsWindowVisible(window)) {
        return TRUE;
    }
    for (int i = 0; i < scan->boxes && i < kMaxBoxes; ++i) {
        if (scan->answered[i] == window) {
            return TRUE;  // already pressed, not closed yet
        }
    }
    if (scan->boxes < kMaxBoxes) {
        scan->answered[scan->boxes] = window;
        scan->texts[scan->boxes][0] = 0;
        EnumChildWindows(window, ReadStaticText,
                         reinterpret_cast<LPARAM>(scan->texts[scan->boxes]));
    }
    ++scan->boxes;
    EnumWindows(CountOtherWindow, data);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

static void WriteEscaped(FILE* f, const wchar_t* text) {
    for (const wchar_t* p = text; *p; ++p) {
        if (*p == L'\r') {
            fputs("\\r", f);
        } else if (*p == L'\n') {
            fputs("\\n", f);
        } else {
            wchar_t one[3] = {*p, 0, 0};
            if (*p >= 0xD800 && *p < 0xDC00 && p[1]) {
                one[1] = *++p;
            }
            PutUtf8(f, one);
        }
    }
}

// Whether `path` exists.
static int Exists(const wchar_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

static void Execute(const Run& run) {
    wchar_t report[1100], result[1100];
    wcscpy(report, run.out);
    wcscat(report, L"\\secondary");
    wcscpy(result, run.out);
    wcscat(result, L"\\result.txt");
    CreateDirectoryW(run.out, NULL);
    SetEnvironmentVariableW(L"TMP", run.temp);
    SetEnvironmentVariableW(L"TEMP", run.temp);
    SetEnvironmentVariableW(L"KIV_E2E_REPORT", report);

    FILE* f = _wfopen(result, L"wb");
    if (!f) {
        PutUtf8(stdout, run.name);
        printf(": cannot write its result\n");
        return;
    }
    static wchar_t cmd[8192];
    wcscpy(cmd, run.cmd);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessW(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        fprintf(f, "exit=cannot-start-%lu\n", GetLastError());
        fclose(f);
        PutUtf8(stdout, run.name);
        printf(": cannot start the bootstrapper\n");
        return;
    }
    BoxScan scan;
    ZeroMemory(&scan, sizeof scan);
    scan.process = info.dwProcessId;
    DWORD started = GetTickCount();
    while (WaitForSingleObject(info.hProcess, kPollMs) == WAIT_TIMEOUT) {
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&scan));
        if (GetTickCount() - started > kRunLimitMs) {
            TerminateProcess(info.hProcess, 99);
            fprintf(f, "timeout=the bootstrapper to end, %d s\n", kRunLimitMs / 1000);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    if (run.await) {
        wchar_t done[1200];
        wcscpy(done, report);
        wcscat(done, L".txt");
        DWORD since = GetTickCount();
        while (!Exists(done) && GetTickCount() - since < kRunLimitMs) {
            Sleep(kPollMs);
        }
        if (!Exists(done)) {
            fprintf(f, "timeout=the secondary's report, %d s\n", kRunLimitMs / 1000);
        }
    }
    fprintf(f, "exit=%lu\nboxes=%d\nothers=%d\n", code, scan.boxes, scan.others);
    for (int i = 0; i < scan.boxes && i < kMaxBoxes; ++i) {
        fputs("box=", f);
        WriteEscaped(f, scan.texts[i]);
        fputc('\n', f);
    }
    fclose(f);
    PutUtf8(stdout, run.name);
    printf(": exit %lu, %d box(es)\n", code, scan.boxes);
}

// Copies the rest of `line` after "<key> " into `to` (`size` units), without
// the line end, from UTF-8 to UTF-16.
static int Value(const char* line, const char* key, wchar_t* to, int size) {
    size_t k = strlen(key);
    if (strncmp(line, key, k) != 0 || line[k] != ' ') {
        return 0;
    }
    if (MultiByteToWideChar(CP_UTF8, 0, line + k + 1, -1, to, size) <= 0) {
        to[0] = 0;
    }
    size_t n = wcslen(to);
    while (n > 0 && (to[n - 1] == L'\n' || to[n - 1] == L'\r')) {
        to[--n] = 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: run_plan PLAN\n", stderr);
        return 2;
    }
    FILE* plan = fopen(argv[1], "rb");
    if (!plan) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    static char line[3 * 8192 + 64];
    static Run run;
    while (fgets(line, sizeof line, plan)) {
        if (strncmp(line, "acp ", 4) == 0) {
            // Runs that must show names outside the code page would pass
            // vacuously under a code page that holds them.
            unsigned wanted = unsigned(atoi(line + 4));
            if (GetACP() != wanted) {
                fprintf(stderr, "run_plan: the ANSI code page is %u, the plan needs %u\n", GetACP(),
                        wanted);
                fclose(plan);
                return 3;
            }
        } else if (Value(line, "run", run.name, 128)) {
            run.temp[0] = run.out[0] = run.cmd[0] = 0;
            run.await = 0;
        } else if (Value(line, "temp", run.temp, 1024) || Value(line, "out", run.out, 1024) ||
                   Value(line, "cmd", run.cmd, 8192)) {
        } else if (strncmp(line, "await", 5) == 0) {
            run.await = 1;
        } else if (strncmp(line, "end", 3) == 0) {
            Execute(run);
        }
    }
    fclose(plan);
    return 0;
}
