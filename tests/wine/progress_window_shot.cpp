// Opens the progress window and then behaves like a long extraction: it
// works without taking a single message until the screenshot script has
// photographed the screen, so what it sees is exactly what a user would see
// during that time, however long the photograph takes on a busy machine.
//
// Usage: progress_window_shot [bar]
// Writes "window.txt" (the screen rectangles of the window and of both
// controls, and the button-face colour) in the current folder, then the line
// "ready" on its standard output, works until the file "shot" appears in the
// folder (at most five minutes, then it fails), closes the window and ends. With "bar" the window
// says a 400-character sentence and the work reports its progress as the extraction does: "ready"
// comes once the bar stands at about a third, and the window then goes on answering while the work
// goes on.
#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ui/progress_window.h"
#include "ui/progress_window_state.h"

namespace {

void WriteRect(FILE* out, const char* name, HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    fprintf(out, "%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
}

const wchar_t kLongSentence[] =
    L"Setup is preparing the Example Product Professional Edition setup wizard, which will "
    L"guide you through the rest of the installation process. The wizard installs the "
    L"program, its documentation and the sample projects, and it asks you where they go "
    L"before it copies anything. Please wait while the files it needs are unpacked; on a slow "
    L"disk or from a network share this can take a few minutes, and you can go on working "
    L"in other programs meanwhile.";

// The work of the extraction in pieces of 256 KiB, each holding the thread
// for a few milliseconds, until the bar stands at `upTo` of its range or
// `until` (a tick count) has come.
uint64_t Work(uint64_t done, uint64_t total, uint32_t upTo, DWORD until) {
    while (done < total && LONG(GetTickCount() - until) < 0) {
        if (progressBarHandle != nullptr &&
            DWORD(SendMessageW(progressBarHandle, PBM_GETPOS, 0, 0)) >= upTo) {
            break;
        }
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 4) {
        }
        done += 256 * 1024;
        AdvanceProgress(done);
    }
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    bool withBar = argc > 1 && strcmp(argv[1], "bar") == 0;
    OpenProgressWindow(GetModuleHandleA(nullptr));
    HWND window = progressWindowHandle;
    if (window == nullptr) {
        fprintf(stderr, "progress_window_shot: no window\n");
        return 1;
    }
    const uint64_t total = 256ull << 20;
    uint64_t done = 0;
    if (withBar) {
        SetDlgItemTextW(window, 1000, kLongSentence);
        SendMessageW(window, WM_INITDIALOG, 0, 0);
        BeginProgress(total);
        done = Work(0, total, 3300, GetTickCount() + 120000);
    }
    FILE* out = fopen("window.txt", "wb");
    if (out == nullptr) {
        return 1;
    }
    HWND icon = GetWindow(window, GW_CHILD);
    WriteRect(out, "window", window);
    WriteRect(out, "icon", icon);
    WriteRect(out, "text", GetWindow(icon, GW_HWNDNEXT));
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    fprintf(out, "face %d %d %d\n", GetRValue(face), GetGValue(face), GetBValue(face));
    if (withBar && progressBarHandle != nullptr) {
        WriteRect(out, "bar", progressBarHandle);
        fprintf(out, "position %ld %ld\n", (long)SendMessageW(progressBarHandle, PBM_GETPOS, 0, 0),
                (long)SendMessageW(progressBarHandle, PBM_GETRANGE, FALSE, 0));
        COLORREF light = GetSysColor(COLOR_HIGHLIGHT);
        fprintf(out, "highlight %d %d %d\n", GetRValue(light), GetGValue(light), GetBValue(light));
    }
    fclose(out);
    // A line on a pipe that the script reads as it comes: no file to look
    // for again and again.
    _setmode(_fileno(stdout), _O_BINARY);
    fputs("ready\n", stdout);
    fflush(stdout);

    const DWORD limitMs = 5 * 60 * 1000;
    DWORD started = GetTickCount();
    if (withBar) {
        // Still at the photographed position, and still answering.
        while (GetFileAttributesA("shot") == INVALID_FILE_ATTRIBUTES) {
            if (GetTickCount() - started > limitMs) {
                fprintf(stderr, "progress_window_shot: no \"shot\" after %lu s\n", limitMs / 1000);
                return 1;
            }
            AdvanceProgress(done);
        }
    }
    // Busy, as the extraction without progress reports is: no message is
    // taken from the queue.
    volatile unsigned spin = 0;
    while (GetFileAttributesA("shot") == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - started > limitMs) {
            fprintf(stderr, "progress_window_shot: no \"shot\" after %lu s\n", limitMs / 1000);
            return 1;
        }
        for (int i = 0; i < 100000; ++i) {
            spin = spin + 1;
        }
        Sleep(50);
    }

    CloseProgressWindow();
    ReleaseProgressWindowResources();
    return 0;
}
