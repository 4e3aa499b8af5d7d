// A secondary program for the deployment tests: stands for an installer that
// works a while and ends with an exit code. Its command line tells it both:
// "sleep=N" (milliseconds) and "exit=N". It spends the time in a message
// loop, as an installer's window would, so that a start which waits for the
// program to take input returns at once; then it writes its report (its
// command line and its exit code) and ends with that code. The report
// appears complete (".txt") just before the program ends, so a reader that
// finds it knows that the program is done.
//
// It also reports what it saw of the process that started it (the setup),
// since it runs while a waiting setup waits for it: however fast or slow the
// machine, the setup's windows exist at that moment, where an observer from
// outside could only catch them in passing. Every timer tick of its message
// loop it sends WM_NULL to each of the setup's dialogs and counts the
// answers:
//
//   setupwindows=<top-level windows of the setup>  setupvisible=<of them visible>
//   served=<messages answered>  unserved=<not answered within the limit>
//
// (A setup that has ended already, as a plain one does, has no windows.)
//
// With "hold" on its command line it does not end before the driver sets the
// event kiv_e2e_release (deploy_plan.cpp sets it once it has seen the setup
// end): so "the setup ended before its program" holds however the two
// processes are scheduled. It reports released=1 when the event came. Where
// the driver made the event kiv_e2e_held, it sets that one as it starts to
// hold: the setup has handed over by then, its window complete.
#include <windows.h>

#include <stdlib.h>
#include <tlhelp32.h>

#include "tests/e2e/report_writer.h"

enum {
    kTickMs = 200,
    // A setup that takes messages answers at once; only a thread that does
    // not take them reaches this, and then every time.
    kAnswerLimitMs = 60000,
    kHoldLimitMs = 5 * 60 * 1000
};

static unsigned long NumberAfter(const wchar_t* line, const wchar_t* key) {
    const wchar_t* p = wcsstr(line, key);
    return p ? wcstoul(p + wcslen(key), NULL, 10) : 0;
}

// The process that started this one: the setup.
static DWORD ParentProcess() {
    DWORD self = GetCurrentProcessId(), parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

struct SetupWatch {
    DWORD process;
    int windows, visible;  // the most seen at one look
    int served, unserved;
};

struct Look {
    SetupWatch* watch;
    int windows, visible;
};

static BOOL CALLBACK LookAtWindow(HWND window, LPARAM data) {
    Look* look = reinterpret_cast<Look*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != look->watch->process) {
        return TRUE;
    }
    ++look->windows;
    look->visible += IsWindowVisible(window) ? 1 : 0;
    char cls[32] = "";
    GetClassNameA(window, cls, sizeof cls);
    if (strcmp(cls, "#32770") == 0) {
        DWORD_PTR reply = 0;
        SetLastError(0);
        if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, kAnswerLimitMs, &reply)) {
            ++look->watch->served;
        } else if (GetLastError() == ERROR_TIMEOUT) {
            // not a window destroyed meanwhile: a thread that did not answer
            ++look->watch->unserved;
        }
    }
    return TRUE;
}

static void LookAtSetup(SetupWatch* watch) {
    if (!watch->process) {
        return;
    }
    Look look = {watch, 0, 0};
    EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&look));
    watch->windows = look.windows > watch->windows ? look.windows : watch->windows;
    watch->visible = look.visible > watch->visible ? look.visible : watch->visible;
}

static void WriteNumber(FILE* report, const char* key, int value) {
    wchar_t text[32];
    swprintf(text, 32, L"%d", value);
    WriteValue(report, key, text);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const wchar_t* line = GetCommandLineW();
    SetupWatch watch = {ParentProcess(), 0, 0, 0, 0};
    // The first look comes with the first tick, from inside the message
    // loop: a setup that waits for this program to take input is then
    // already past that wait, and free to answer.
    DWORD started = GetTickCount(), length = NumberAfter(line, L"sleep=");
    HANDLE release =
        wcsstr(line, L" hold") ? OpenEventA(SYNCHRONIZE, FALSE, "kiv_e2e_release") : NULL;
    int released = 0;
    if (release) {
        if (HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, "kiv_e2e_held")) {
            SetEvent(held);
            CloseHandle(held);
        }
    }
    SetTimer(NULL, 0, kTickMs, NULL);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        if (message.message == WM_TIMER) {
            LookAtSetup(&watch);
            released = release && WaitForSingleObject(release, 0) == WAIT_OBJECT_0;
            DWORD spent = GetTickCount() - started;
            if (spent >= length && (!release || released || spent >= kHoldLimitMs)) {
                break;
            }
        }
        DispatchMessageA(&message);
    }
    unsigned long code = NumberAfter(line, L"exit=");
    wchar_t name[kReportPathSize], done[kReportPathSize], text[32];
    if (FILE* report = OpenReport(L".part", name, kReportPathSize)) {
        WriteValue(report, "line", line);
        swprintf(text, 32, L"%lu", code);
        WriteValue(report, "exit", text);
        WriteNumber(report, "setupwindows", watch.windows);
        WriteNumber(report, "setupvisible", watch.visible);
        WriteNumber(report, "served", watch.served);
        WriteNumber(report, "unserved", watch.unserved);
        WriteNumber(report, "released", released);
        fclose(report);
        wcsncpy(done, name, wcslen(name) - wcslen(L".part"));
        done[wcslen(name) - wcslen(L".part")] = 0;
        wcscat(done, L".txt");
        MoveFileW(name, done);
    }
    return (int)code;
}
