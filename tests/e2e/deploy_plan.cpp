// Drives setups built for unattended deployment, inside Wine, one run after
// the other as a plan file lists them (the format of run_plan.cpp):
//
//   run <name>
//   temp <folder given to the setup as TMP and TEMP>
//   out <folder for this run's results>
//   cmd <the setup's raw command line>
//   await        (optional: wait for the secondary's report after the run)
//   end
//
// While a setup runs, the driver looks at the screen every few milliseconds
// and notes every visible top-level window of the setup's process (its
// progress window, its box), answers each box captioned "Setup" with OK,
// and writes <out>\result.txt:
//
//   exit=<exit code>  windows=<visible windows seen>  boxes=<count>
//   box=<text, \r and \n escaped>
//   done_at_exit=<1 when the secondary's report was complete as the setup ended>
//     (a secondary told "hold" waits for the driver's event kiv_e2e_release,
//     which the driver sets once it has seen the setup end: so what the
//     secondary did before that moment does not depend on the machine's speed)
//   temp_at_exit=<1 when <temp>\_setup0.exe still existed as the setup ended>
//   timeout=<what the driver waited for, and how long>   (only when it gave up)
//
// Windows that the setup shows only for a moment (a quick expansion's) may
// come and go between two looks on a busy machine, so "windows" proves only
// the presence of what it counts; the secondary program reports the setup's
// windows from inside the run (exit_code_program.cpp).
//
// The secondary writes its report to <out>\secondary.txt (KIV_E2E_REPORT).
// Every wait is bounded, in minutes, so a hanging run cannot block the
// whole suite, and ends as soon as what it waits for has happened.
#include <windows.h>

#include <stdio.h>
#include <string.h>

enum { kRunLimitMs = 5 * 60 * 1000, kPollMs = 5, kMaxWindows = 16 };

struct Run {
    char name[128];
    char temp[1024];
    char out[1024];
    char cmd[8192];
    int await;
};

struct Watch {
    DWORD process;
    HWND seen[kMaxWindows];
    int windows;
    HWND answered[kMaxWindows];
    int boxes;
    char texts[kMaxWindows][1024];
};

static BOOL CALLBACK ReadStaticText(HWND child, LPARAM data) {
    char cls[32] = "", text[1024] = "";
    GetClassNameA(child, cls, sizeof cls);
    GetWindowTextA(child, text, sizeof text);
    if (lstrcmpiA(cls, "Static") == 0 && text[0]) {
        lstrcpynA(reinterpret_cast<char*>(data), text, 1024);
    }
    return TRUE;
}

static int Holds(HWND* list, int count, HWND window) {
    for (int i = 0; i < count && i < kMaxWindows; ++i) {
        if (list[i] == window) {
            return 1;
        }
    }
    return 0;
}

static BOOL CALLBACK Look(HWND window, LPARAM data) {
    Watch* watch = reinterpret_cast<Watch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != watch->process) {
        return TRUE;
    }
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    if (!Holds(watch->seen, watch->windows, window)) {
        if (watch->windows < kMaxWindows) {
            watch->seen[watch->windows] = window;
        }
        ++watch->windows;
    }
    char cls[32] = "", title[64] = "";
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, title, sizeof title);
    if (strcmp(cls, "#32770") != 0 || strcmp(title, "Setup") != 0 ||
        Holds(watch->answered, watch->boxes, window)) {
        return TRUE;
    }
    if (watch->boxes < kMaxWindows) {
        watch->answered[watch->boxes] = window;
        watch->texts[watch->boxes][0] = 0;
        EnumChildWindows(window, ReadStaticText,
                         reinterpret_cast<LPARAM>(watch->texts[watch->boxes]));
    }
    ++watch->boxes;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

static int Exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static void WriteEscaped(FILE* f, const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') {
            fputs("\\r", f);
        } else if (*p == '\n') {
            fputs("\\n", f);
        } else {
            fputc(*p, f);
        }
    }
}

static void Execute(const Run& run) {
    char report[1100], done[1200], result[1100], tempFile[1100];
    snprintf(report, sizeof report, "%s\\secondary", run.out);
    snprintf(done, sizeof done, "%s.txt", report);
    snprintf(result, sizeof result, "%s\\result.txt", run.out);
    snprintf(tempFile, sizeof tempFile, "%s\\_setup0.exe", run.temp);
    CreateDirectoryA(run.out, NULL);
    SetEnvironmentVariableA("TMP", run.temp);
    SetEnvironmentVariableA("TEMP", run.temp);
    SetEnvironmentVariableA("KIV_E2E_REPORT", report);

    // Made once, reset for every run, set once the setup has ended.
    static HANDLE release = CreateEventA(NULL, TRUE, FALSE, "kiv_e2e_release");
    ResetEvent(release);

    FILE* f = fopen(result, "wb");
    if (!f) {
        printf("%s: cannot write %s\n", run.name, result);
        return;
    }
    static char cmd[8192];
    strcpy(cmd, run.cmd);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessA(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        fprintf(f, "exit=cannot-start-%lu\n", GetLastError());
        fclose(f);
        printf("%s: cannot start the setup\n", run.name);
        return;
    }
    static Watch watch;
    ZeroMemory(&watch, sizeof watch);
    watch.process = info.dwProcessId;
    DWORD started = GetTickCount();
    while (WaitForSingleObject(info.hProcess, kPollMs) == WAIT_TIMEOUT) {
        EnumWindows(Look, reinterpret_cast<LPARAM>(&watch));
        if (GetTickCount() - started > kRunLimitMs) {
            TerminateProcess(info.hProcess, 99);
            fprintf(f, "timeout=the setup to end, %d s\n", kRunLimitMs / 1000);
            break;
        }
    }
    // What the secondary had done, and what was left of its file, at the
    // moment the setup ended.
    int doneAtExit = Exists(done);
    int tempAtExit = Exists(tempFile);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    SetEvent(release);
    if (run.await) {
        // The secondary outlives a setup that does not wait; its report is
        // the event, looked for until it is there.
        DWORD since = GetTickCount();
        while (!Exists(done) && GetTickCount() - since < kRunLimitMs) {
            Sleep(50);
        }
        if (!Exists(done)) {
            fprintf(f, "timeout=the secondary's report after the setup ended, %d s\n",
                    kRunLimitMs / 1000);
        }
    }
    fprintf(f, "exit=%lu\nwindows=%d\nboxes=%d\ndone_at_exit=%d\ntemp_at_exit=%d\n", code,
            watch.windows, watch.boxes, doneAtExit, tempAtExit);
    for (int i = 0; i < watch.boxes && i < kMaxWindows; ++i) {
        fputs("box=", f);
        WriteEscaped(f, watch.texts[i]);
        fputc('\n', f);
    }
    fclose(f);
    printf("%s: exit %lu, %d window(s), %d box(es)\n", run.name, code, watch.windows, watch.boxes);
}

// Copies the rest of `line` after "<key> " into `to`, without the line end.
static int Value(const char* line, const char* key, char* to, size_t size) {
    size_t k = strlen(key);
    if (strncmp(line, key, k) != 0 || line[k] != ' ') {
        return 0;
    }
    lstrcpynA(to, line + k + 1, int(size));
    size_t n = strlen(to);
    while (n > 0 && (to[n - 1] == '\n' || to[n - 1] == '\r')) {
        to[--n] = 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: deploy_plan PLAN\n", stderr);
        return 2;
    }
    FILE* plan = fopen(argv[1], "rb");
    if (!plan) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    static char line[8300];
    static Run run;
    while (fgets(line, sizeof line, plan)) {
        if (Value(line, "run", run.name, sizeof run.name)) {
            run.temp[0] = run.out[0] = run.cmd[0] = 0;
            run.await = 0;
        } else if (Value(line, "temp", run.temp, sizeof run.temp) ||
                   Value(line, "out", run.out, sizeof run.out) ||
                   Value(line, "cmd", run.cmd, sizeof run.cmd)) {
        } else if (strncmp(line, "await", 5) == 0) {
            run.await = 1;
        } else if (strncmp(line, "end", 3) == 0) {
            Execute(run);
        }
    }
    fclose(plan);
    return 0;
}
