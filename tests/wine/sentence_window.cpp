// Starts a setup.exe and reads its progress window from outside, as a user
// would see it: finds the dialog of that process, reads the text of
// its control 1000 with the wide call, and measures it in the font the
// window uses (a process cannot borrow another's font, so the same font is
// made here: the template's 8 point "MS Sans Serif" in normal weight),
// wrapped as the control wraps it. Then waits for the setup to end.
//
// The setup is one that waits for its program, and its program holds until
// this driver sets the event kiv_e2e_release (exit_code_program "hold"): so
// the window is there to be read, shown or already hidden, however slow or
// fast the machine. The driver reads it once the program has started to hold
// (event kiv_e2e_held: the hand-over is done, the window complete) and then
// lets the program go.
//
// Usage: sentence_window SETUP_EXE EXPECTED_UTF8_FILE RESULT_FILE TEMP_FOLDER
// (the setup's TMP and TEMP, so that what it leaves goes with the test).
// RESULT_FILE gets, one per line: found=0|1, match=0|1, text=<UTF-8>,
// needed=<w>x<h>, control=<w>x<h>, exit=<code>, and timeout=<what it waited
// for, and how long> when it gave up. Exit status 0 when the
// window showed exactly the expected text, it fitted, and the setup ended
// with 0.
#include <windows.h>

#include <stdio.h>

enum { kLimitMs = 5 * 60 * 1000 };

struct Search {
    DWORD process;
    HWND control;
};

static BOOL CALLBACK FindSentence(HWND window, LPARAM data) {
    Search* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t cls[32] = L"";
    GetClassNameW(window, cls, 32);
    HWND control = GetDlgItem(window, 1000);
    if (process == search->process && lstrcmpW(cls, L"#32770") == 0 && control != NULL) {
        search->control = control;
        return FALSE;
    }
    return TRUE;
}

static void WriteUtf8(FILE* f, const wchar_t* text) {
    char utf8[2048];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    fputs(n > 0 ? utf8 : "?", f);
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        fputs("usage: sentence_window SETUP_EXE EXPECTED_UTF8_FILE RESULT_FILE TEMP_FOLDER\n",
              stderr);
        return 2;
    }
    SetEnvironmentVariableW(L"TMP", argv[4]);
    SetEnvironmentVariableW(L"TEMP", argv[4]);
    char utf8[2048] = "";
    FILE* in = _wfopen(argv[2], L"rb");
    size_t got = in ? fread(utf8, 1, sizeof utf8 - 1, in) : 0;
    if (in) {
        fclose(in);
    }
    utf8[got] = 0;
    while (got > 0 && (utf8[got - 1] == '\n' || utf8[got - 1] == '\r')) {
        utf8[--got] = 0;
    }
    wchar_t expected[1024] = L"";
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, expected, 1024);
    FILE* out = _wfopen(argv[3], L"wb");
    if (!out) {
        return 2;
    }

    wchar_t command[2048];
    _snwprintf(command, 2048, L"\"%ls\" hold exit=0", argv[1]);
    command[2047] = 0;
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    HANDLE release = CreateEventA(NULL, TRUE, FALSE, "kiv_e2e_release");
    HANDLE held = CreateEventA(NULL, TRUE, FALSE, "kiv_e2e_held");
    PROCESS_INFORMATION info;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        fprintf(out, "found=0\nexit=cannot-start-%lu\n", GetLastError());
        fclose(out);
        return 1;
    }
    Search search = {info.dwProcessId, NULL};
    wchar_t shown[1024] = L"";
    int match = 0, fits = 0;
    // Either the program holds, or the setup ended without handing over.
    HANDLE either[2] = {held, info.hProcess};
    DWORD woke = WaitForMultipleObjects(2, either, FALSE, kLimitMs);
    if (woke == WAIT_OBJECT_0) {
        EnumWindows(FindSentence, reinterpret_cast<LPARAM>(&search));
    } else if (woke == WAIT_TIMEOUT) {
        fprintf(out, "timeout=the setup's program to start, %d s\n", kLimitMs / 1000);
    }
    fprintf(out, "found=%d\n", search.control != NULL);
    if (search.control != NULL) {
        GetWindowTextW(search.control, shown, 1024);
        match = lstrcmpW(shown, expected) == 0;
        RECT client;
        GetClientRect(search.control, &client);
        HDC dc = GetDC(NULL);
        LOGFONTW description;
        ZeroMemory(&description, sizeof description);
        description.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
        description.lfWeight = FW_NORMAL;
        description.lfCharSet = DEFAULT_CHARSET;
        lstrcpyW(description.lfFaceName, L"MS Sans Serif");
        HFONT font = CreateFontIndirectW(&description);
        HGDIOBJ old = SelectObject(dc, font);
        RECT needed = {0, 0, client.right, 0};
        DrawTextW(dc, shown, -1, &needed, DT_CALCRECT | DT_WORDBREAK);
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(NULL, dc);
        fits = needed.right <= client.right && needed.bottom <= client.bottom;
        fprintf(out, "match=%d\ntext=", match);
        WriteUtf8(out, shown);
        fprintf(out, "\nneeded=%ldx%ld\ncontrol=%ldx%ld\n", needed.right, needed.bottom,
                client.right, client.bottom);
    }
    SetEvent(release);
    DWORD code = 99;
    if (WaitForSingleObject(info.hProcess, kLimitMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &code);
    } else {
        fprintf(out, "timeout=the setup to end, %d s\n", kLimitMs / 1000);
        TerminateProcess(info.hProcess, 99);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    fprintf(out, "exit=%lu\n", code);
    fclose(out);
    return match && fits && code == 0 ? 0 : 1;
}
