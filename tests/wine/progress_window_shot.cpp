// Opens the progress window and then behaves like a long extraction: it
// works without taking a single message until the screenshot script has
// photographed the screen, so what it sees is exactly what a user would see
// during that time, however long the photograph takes on a busy machine.
//
// Usage: progress_window_shot
// Writes "window.txt" (the screen rectangles of the window and of both
// controls, and the button-face colour) and then "ready" in the current
// folder, works until the file "shot" appears there (at most five minutes,
// then it fails), closes the window and ends.
#include <windows.h>

#include <stdio.h>

#include "ui/progress_window.h"
#include "ui/progress_window_state.h"

namespace {

void WriteRect(FILE* out, const char* name, HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    fprintf(out, "%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
}

void Touch(const char* name) {
    FILE* f = fopen(name, "wb");
    if (f != nullptr) {
        fclose(f);
    }
}

}  // namespace

int main() {
    OpenProgressWindow(GetModuleHandleA(nullptr));
    HWND window = progressWindowHandle;
    if (window == nullptr) {
        fprintf(stderr, "progress_window_shot: no window\n");
        return 1;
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
    fclose(out);
    Touch("ready");

    // Busy, as the extraction is: no message is taken from the queue.
    const DWORD limitMs = 5 * 60 * 1000;
    DWORD started = GetTickCount();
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
