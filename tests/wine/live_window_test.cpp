// The progress window while a long expansion runs, seen from another
// process. `live_window_test` opens the real window with a 400-character
// sentence and works through 128 MiB in pieces of 256 KiB, calling
// BeginProgress and AdvanceProgress as the extraction does, each piece
// holding the thread for a couple of milliseconds as a slow disk would. It
// starts itself again as the probe (`live_window_test probe WINDOW`), which
// until the work is over:
// - sends WM_NULL with SendMessageTimeout and needs every one answered
//   (within 5 s, so that a busy machine cannot fail it; the pacing's own
//   promise is the host tests'), printing the slowest answer;
// - finds the msctls_progress32 child and reads PBM_GETPOS and PBM_GETRANGE
//   (with a null range), which may only ever increase;
// - once the bar is there, asks the window to close in three ways (WM_CLOSE,
//   SC_CLOSE, Alt+F4), which it must ignore.
// The worker then checks that the window is still there, whole on the
// screen, with its whole sentence and its bar at the end. Each side waits
// for events of the other, never for a fixed time.
//
// `live_window_test setup SETUP` probes a real setup the same way: it starts
// SETUP, waits until its thread first takes its messages, finds its window
// as soon as it shows (or the setup ends, which then fails), probes it until
// the setup's process ends, and needs exit code 0. Whether a real setup's
// work lasts past the bar's second depends on the disk and its cache, so
// there the bar is checked when it comes (forward only) but not required.
#include <windows.h>
#include <commctrl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resources/resource_ids.h"
#include "ui/progress_window.h"
#include "ui/progress_window_state.h"

namespace {

const uint64_t kPiece = 256 * 1024;
const uint64_t kTotal = 128ull << 20;
const DWORD kAnswerLimitMs = 5000;
const DWORD kGiveUpMs = 300000;

int failures = 0;

void Fail(const char* what) {
    printf("FAIL: %s\n", what);
    fflush(stdout);
    ++failures;
}

// Waits for `handle` while the thread's window keeps answering.
DWORD WaitServingWindow(HANDLE handle, DWORD limitMs) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD left = limitMs - (GetTickCount() - start);
        if (GetTickCount() - start >= limitMs) {
            return WAIT_TIMEOUT;
        }
        DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) {
            return r;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// A sentence of exactly 400 characters, in words of varied length.
void LongSentence(wchar_t* out) {
    const wchar_t* words[] = {L"Setup",   L"is",           L"preparing", L"the",     L"Example",
                              L"Product", L"Professional", L"setup",     L"wizard,", L"which"};
    int n = 0;
    for (int i = 0; n < 400; ++i) {
        const wchar_t* w = words[i % 10];
        for (const wchar_t* p = w; *p && n < 400; ++p) {
            out[n++] = *p;
        }
        if (n < 399) {
            out[n++] = L' ';
        }
    }
    out[399] = L'.';
    out[400] = 0;
}

// The slow disk: fills the piece, then holds the thread until the tick has
// moved on by two milliseconds.
void WorkOnePiece(unsigned char* buffer) {
    DWORD start = GetTickCount();
    do {
        memset(buffer, int(start), size_t(kPiece));
    } while (GetTickCount() - start < 2);
}

// Probes `window` until `over` is set. `requireBar`: the work is known to
// last well past the bar's second, so a missing bar is a fault.
int RunProbe(HWND window, HANDLE ready, HANDLE over, bool requireBar) {
    DWORD slowest = 0;
    int answered = 0;
    HWND bar = nullptr;
    DWORD lastPosition = 0, lastHigh = 0;
    int positions = 0, closeRequests = 0;
    SetEvent(ready);
    while (WaitForSingleObject(over, 0) == WAIT_TIMEOUT) {
        DWORD_PTR result = 0;
        DWORD asked = GetTickCount();
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerLimitMs, &result)) {
            if (WaitForSingleObject(over, 0) == WAIT_OBJECT_0 || !IsWindow(window)) {
                break;  // the work ended while asking (a setup's window goes first)
            }
            Fail("the window did not answer WM_NULL within 5 s");
            break;
        }
        ++answered;
        DWORD took = GetTickCount() - asked;
        slowest = took > slowest ? took : slowest;
        if (bar == nullptr) {
            bar = FindWindowExW(window, nullptr, L"msctls_progress32", nullptr);
            continue;
        }
        DWORD_PTR position = 0, high = 0;
        if (!SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, kAnswerLimitMs, &position) ||
            !SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, kAnswerLimitMs, &high)) {
            // The bar goes only with its window: gone, the work has ended
            // while asking (the window may still be going).
            if (WaitForSingleObject(over, 0) == WAIT_OBJECT_0 || !IsWindow(window) ||
                !IsWindow(bar)) {
                break;
            }
            Fail("the bar did not answer");
            break;
        }
        if (DWORD(position) < lastPosition) {
            printf("position %lu after %lu\n", (unsigned long)position,
                   (unsigned long)lastPosition);
            Fail("the bar moved back");
        }
        if (DWORD(high) < lastHigh) {
            Fail("the bar's range shrank");
        }
        if (DWORD(position) > lastPosition) {
            ++positions;
        }
        lastPosition = DWORD(position);
        lastHigh = DWORD(high);
        if (!closeRequests) {
            closeRequests = 1;
            PostMessageW(window, WM_CLOSE, 0, 0);
            PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            // Alt+F4 as the keyboard brings it: a system key with Alt held.
            PostMessageW(window, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
            PostMessageW(window, WM_SYSKEYUP, VK_F4, 0xE03E0001);
        }
    }
    printf(
        "probe: %d answers to WM_NULL, the slowest in %lu ms; the bar %s, %d positions "
        "forward, last %lu of %lu\n",
        answered, (unsigned long)slowest, bar ? "appeared" : "never appeared", positions,
        (unsigned long)lastPosition, (unsigned long)lastHigh);
    if (answered < 10) {
        Fail("too few answers to judge");
    }
    if (bar == nullptr) {
        if (requireBar) {
            Fail("no msctls_progress32 child appeared");
        }
    } else if (positions < 2 && requireBar) {
        Fail("the bar's position did not move forward");
    }
    return failures ? 1 : 0;
}

// Whether the sentence shows whole in its control, in the control's font.
bool SentenceShownWhole(HWND control, const wchar_t* sentence) {
    RECT client;
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
    RECT needed = {0, 0, client.right, 0};
    DrawTextW(dc, sentence, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    printf("sentence: %ld x %ld pixels needed in a %ld x %ld control\n", needed.right,
           needed.bottom, client.right, client.bottom);
    return needed.right <= client.right && needed.bottom <= client.bottom;
}

bool WholeOnScreen(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    printf("window: %ld,%ld to %ld,%ld on a %d x %d screen\n", r.left, r.top, r.right, r.bottom,
           width, height);
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

int RunWorker(const wchar_t* self) {
    OpenProgressWindow(GetModuleHandleW(nullptr));
    HWND window = progressWindowHandle;
    if (window == nullptr) {
        Fail("no window");
        return 1;
    }
    // The sentence as kivpack would put it there, and the window made again
    // around it.
    wchar_t sentence[401];
    LongSentence(sentence);
    HWND control = GetDlgItem(window, KIV_CONTROL_SENTENCE);
    SetWindowTextW(control, sentence);
    SendMessageW(window, WM_INITDIALOG, 0, 0);
    if (!SentenceShownWhole(control, sentence)) {
        Fail("the 400-character sentence is cut off");
    }
    if (!WholeOnScreen(window)) {
        Fail("the window runs off the screen");
    }

    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE ready = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    HANDLE over = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    wchar_t line[600];
    _snwprintf(line, 600, L"\"%ls\" probe %lu %lu %lu", self, (unsigned long)(UINT_PTR)window,
               (unsigned long)(UINT_PTR)ready, (unsigned long)(UINT_PTR)over);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION probe = {};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &probe)) {
        Fail("the probe did not start");
        return 1;
    }
    HANDLE waitFor[2] = {ready, probe.hProcess};
    if (WaitForMultipleObjects(2, waitFor, FALSE, kGiveUpMs) != WAIT_OBJECT_0) {
        Fail("the probe did not get ready");
        return 1;
    }

    static unsigned char buffer[kPiece];
    DWORD start = GetTickCount();
    BeginProgress(kTotal);
    for (uint64_t done = 0; done < kTotal;) {
        WorkOnePiece(buffer);
        done += kPiece;
        AdvanceProgress(done);
    }
    printf("worker: %llu MiB in %lu ms\n", (unsigned long long)(kTotal >> 20),
           (unsigned long)(GetTickCount() - start));
    fflush(stdout);

    // The bar stands at its end while the window waits for the probe.
    if (progressBarHandle == nullptr) {
        Fail("the worker made no bar");
    } else if (SendMessageW(progressBarHandle, PBM_GETPOS, 0, 0) !=
               SendMessageW(progressBarHandle, PBM_GETRANGE, FALSE, 0)) {
        Fail("the bar is not at its end when the work is");
    }
    if (!IsWindow(window) || !IsWindowVisible(window)) {
        Fail("a close request took the window away while it worked");
    }
    if (!SentenceShownWhole(control, sentence)) {
        Fail("with the bar, the sentence is cut off");
    }
    if (!WholeOnScreen(window)) {
        Fail("with the bar, the window runs off the screen");
    }
    SetEvent(over);
    if (WaitServingWindow(probe.hProcess, kGiveUpMs) != WAIT_OBJECT_0) {
        Fail("the probe did not end");
        return 1;
    }
    DWORD probeResult = 1;
    GetExitCodeProcess(probe.hProcess, &probeResult);
    if (probeResult != 0) {
        Fail("the probe saw a fault");
    }
    CloseProgressWindow();
    ReleaseProgressWindowResources();
    printf(failures ? "FAILED\n" : "ok\n");
    return failures ? 1 : 0;
}

struct ProcessWindow {
    DWORD process;
    HWND window;
};

BOOL CALLBACK TakeVisibleWindowOf(HWND window, LPARAM found) {
    ProcessWindow* p = reinterpret_cast<ProcessWindow*>(found);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == p->process && IsWindowVisible(window)) {
        p->window = window;
        return FALSE;
    }
    return TRUE;
}

int RunAgainstSetup(const wchar_t* setup) {
    wchar_t line[MAX_PATH + 8];
    _snwprintf(line, MAX_PATH + 8, L"\"%ls\"", setup);
    line[MAX_PATH + 7] = 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION run = {};
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &run)) {
        Fail("the setup did not start");
        return 1;
    }
    // The setup's thread is idle once it first takes its waiting messages;
    // its window shows soon after. Until it does (or the setup ends), look
    // again whenever the setup's process has not ended within a moment.
    WaitForInputIdle(run.hProcess, kGiveUpMs);
    ProcessWindow found = {run.dwProcessId, nullptr};
    DWORD start = GetTickCount();
    for (;;) {
        EnumWindows(TakeVisibleWindowOf, reinterpret_cast<LPARAM>(&found));
        if (found.window != nullptr || GetTickCount() - start >= kGiveUpMs ||
            WaitForSingleObject(run.hProcess, 5) != WAIT_TIMEOUT) {
            break;
        }
    }
    DWORD foundAt = GetTickCount();
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (found.window == nullptr) {
        Fail("no window of the setup while it worked");
    } else {
        // How long a real setup writes depends on the disk and its cache:
        // the bar is looked at when it comes, and required from the worker.
        RunProbe(found.window, ready, run.hProcess, false);
    }
    if (WaitForSingleObject(run.hProcess, kGiveUpMs) != WAIT_OBJECT_0) {
        Fail("the setup did not end");
        return 1;
    }
    DWORD code = 1;
    GetExitCodeProcess(run.hProcess, &code);
    printf("setup: exit code %lu, window found after %lu ms, ended after %lu ms\n",
           (unsigned long)code, (unsigned long)(foundAt - start),
           (unsigned long)(GetTickCount() - start));
    if (code != 0) {
        Fail("the setup did not hand over");
    }
    printf(failures ? "FAILED\n" : "ok\n");
    return failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 5 && wcscmp(argv[1], L"probe") == 0) {
        HWND window = (HWND)(UINT_PTR)wcstoul(argv[2], nullptr, 10);
        HANDLE ready = (HANDLE)(UINT_PTR)wcstoul(argv[3], nullptr, 10);
        HANDLE over = (HANDLE)(UINT_PTR)wcstoul(argv[4], nullptr, 10);
        return RunProbe(window, ready, over, true);
    }
    if (argc == 3 && wcscmp(argv[1], L"setup") == 0) {
        return RunAgainstSetup(argv[2]);
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return RunWorker(self);
}
