// Starts a setup.exe and reads, from outside as a user sees them, what it
// shows: the sentence of its progress window (control 1000) and whether the
// window is mirrored, then the caption and text of the one box, which it
// answers with OK. Told "hold", it also holds the setup still while its
// window is photographed: the moment the extraction begins, it suspends the
// setup's thread, reads the window, writes "shown X Y WIDTH HEIGHT" (the
// window's rectangle) as a line of its standard output and resumes once a
// line (or the end) comes on its standard input. The driver thus waits on a
// pipe, and the probe on the driver, each for the other's event.
//
// The extraction has begun when a name appears in TEMP_FOLDER. The probe
// watches the folder from before the setup starts instead of looking for the
// file: a damaged setup expands a few hundred MiB in well under a second and
// removes its file again, often before a look at the folder would find it.
// The window is shown and painted before that name is made, so the hold
// does not depend on how long the extraction lasts or how soon the probe
// looks: it wakes on the change itself.
//
// Usage: language_probe SETUP_EXE RESULT_FILE TEMP_FOLDER [hold]
// RESULT_FILE gets UTF-8 lines: window=<sentence>, window_mirrored=0|1,
// box_caption=<caption>, box=<text, \r and \n escaped>, boxes=<count>,
// exit=<code>, a line seen=<caption>|<text> for each box as it came,
// timeout=<what it waited for> if the run took longer than kTimeoutMs all
// told, and held=<why> when the setup could not be held for its photograph
// (the setup is then ended with exit code 99).
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "tests/wine/static_text.h"

// One bound for the whole run, not for each wait: a setup that hangs ends the
// probe in time for the test to say what it waited for.
enum { kTimeoutMs = 90000, kPollMs = 20 };

struct Scan {
    DWORD process;
    HWND window;  // the progress window
    HWND box;     // a message box
};

static BOOL CALLBACK FindWindows(HWND window, LPARAM data) {
    Scan* scan = reinterpret_cast<Scan*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t cls[32] = L"";
    GetClassNameW(window, cls, 32);
    if (process != scan->process || lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(window)) {
        return TRUE;
    }
    if (GetDlgItem(window, 1000) != NULL) {
        scan->window = window;
    } else {
        scan->box = window;
    }
    return TRUE;
}

static void WriteUtf8(FILE* f, const wchar_t* text) {
    char utf8[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    for (int i = 0; n > 0 && utf8[i]; ++i) {
        if (utf8[i] == '\r') {
            fputs("\\r", f);
        } else if (utf8[i] == '\n') {
            fputs("\\n", f);
        } else {
            fputc(utf8[i], f);
        }
    }
}

// Milliseconds left of the run that began at `start`; 0 once it is over.
static DWORD Left(DWORD start) {
    DWORD spent = GetTickCount() - start;
    return spent < kTimeoutMs ? kTimeoutMs - spent : 0;
}

int wmain(int argc, wchar_t** argv) {
    if ((argc != 4 && argc != 5) || (argc == 5 && lstrcmpW(argv[4], L"hold") != 0)) {
        fputs("usage: language_probe SETUP_EXE RESULT_FILE TEMP_FOLDER [hold]\n", stderr);
        return 2;
    }
    SetEnvironmentVariableW(L"TMP", argv[3]);
    SetEnvironmentVariableW(L"TEMP", argv[3]);
    FILE* out = _wfopen(argv[2], L"wb");
    if (!out) {
        return 2;
    }
    // Watched before the setup starts, so that a file it creates and removes
    // at once still leaves the notification signalled.
    HANDLE created = FindFirstChangeNotificationW(
        argv[3], TRUE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
    if (created == INVALID_HANDLE_VALUE) {
        fprintf(out, "exit=cannot-watch-%lu\n", GetLastError());
        fclose(out);
        return 1;
    }
    wchar_t command[2048];
    _snwprintf(command, 2048, L"\"%ls\"", argv[1]);
    command[2047] = 0;
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        fprintf(out, "exit=cannot-start-%lu\n", GetLastError());
        fclose(out);
        return 1;
    }
    wchar_t sentence[1024] = L"", caption[256] = L"", text[1024] = L"";
    int mirrored = 0, boxes = 0, sawWindow = 0;
    HWND answered = NULL;
    const char* waitingFor = "the setup to end";
    const DWORD start = GetTickCount();
    int hold = argc == 5;
    // Lines as they are, without a carriage return for the driver to strip.
    _setmode(_fileno(stdout), _O_BINARY);
    for (;;) {
        // While a photograph is wanted, the change in the folder wakes the
        // probe as well as the setup's end.
        HANDLE events[2] = {info.hProcess, created};
        DWORD woke = WaitForMultipleObjects(hold ? 2 : 1, events, FALSE, kPollMs);
        if (woke == WAIT_OBJECT_0) {
            waitingFor = NULL;
            break;
        }
        if (Left(start) == 0) {
            break;
        }
        int held = woke == WAIT_OBJECT_0 + 1;
        if (held) {
            hold = 0;
            SuspendThread(info.hThread);
        }
        Scan scan = {info.dwProcessId, NULL, NULL};
        EnumWindows(FindWindows, reinterpret_cast<LPARAM>(&scan));
        if (scan.window != NULL && !sawWindow) {
            sawWindow = 1;
            GetWindowTextW(GetDlgItem(scan.window, 1000), sentence, 1024);
            mirrored = (GetWindowLongW(scan.window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
        }
        if (held && scan.window == NULL) {
            ResumeThread(info.hThread);
            fputs("held=no window when the extraction began\n", out);
            waitingFor = NULL;
            break;
        }
        if (held) {
            RECT r;
            GetWindowRect(scan.window, &r);
            printf("shown %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
            fflush(stdout);
            // Blocks until the driver has its picture; a driver that ended
            // closes the pipe, which ends the wait as well.
            char taken[64];
            (void)fgets(taken, sizeof taken, stdin);
            ResumeThread(info.hThread);
        }
        // A box is a dialog of the setup's with a text; a dialog without one
        // (any passing window of the system's) is not counted.
        wchar_t boxText[1024] = L"";
        if (scan.box != NULL && scan.box != answered) {
            EnumChildWindows(scan.box, ReadStaticText, reinterpret_cast<LPARAM>(boxText));
        }
        if (boxText[0]) {
            answered = scan.box;
            ++boxes;
            GetWindowTextW(scan.box, caption, 256);
            lstrcpyW(text, boxText);
            fputs("seen=", out);
            WriteUtf8(out, caption);
            fputs("|", out);
            WriteUtf8(out, text);
            fputs("\n", out);
            PostMessageW(scan.box, WM_COMMAND, IDOK, 0);
        }
    }
    DWORD code = 99;
    if (WaitForSingleObject(info.hProcess, kPollMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &code);
    } else {
        TerminateProcess(info.hProcess, 99);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    FindCloseChangeNotification(created);
    if (waitingFor) {
        fprintf(out, "timeout=waited %d s for %s\n", kTimeoutMs / 1000, waitingFor);
    }
    fputs("window=", out);
    WriteUtf8(out, sentence);
    fprintf(out, "\nwindow_mirrored=%d\nbox_caption=", mirrored);
    WriteUtf8(out, caption);
    fputs("\nbox=", out);
    WriteUtf8(out, text);
    fprintf(out, "\nboxes=%d\nexit=%lu\n", boxes, code);
    fclose(out);
    return 0;
}
