// The yardstick of the hand-over bench: copies one file into another the
// plain way, 1 MiB read then 1 MiB written, as any program that only moves
// bytes would. Whatever setup.exe takes beyond this to bring its secondary
// setup to disk and start it is what the bench measures.
//
// Two options add what a hand-over must do besides moving the bytes, so that
// the bench can tell those costs from setup.exe's own:
//   --start   then starts the copy as a program and waits for it, as
//             setup.exe --wait does with its secondary setup;
//   --window  shows a small window with a line of text for the whole run,
//             taking its messages between chunks, as setup.exe shows its
//             progress window.
// Under Wine, each costs about as much as copying 64 MiB.
//
// Usage: plain_copy [--start] [--window] SOURCE TARGET
//   (exit 0 when every byte was written and, with --start, the copy ran and
//   ended with 0)
#include <windows.h>

static const DWORD kChunk = 1 << 20;

// Runs the program at `path` and waits for it; gives its exit code, or 8
// when it could not be started.
static int StartAndWait(const wchar_t* path) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // No command line of its own: the program is given its path as one.
    if (!CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return 8;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 8;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

// The window's calls, from user32 loaded only with --window: a program
// that imports user32 pays for setting up the window system at every start,
// and the plain copy must not.
struct WindowCalls {
    decltype(&CreateWindowExW) createWindow;
    decltype(&UpdateWindow) updateWindow;
    decltype(&PeekMessageW) peekMessage;
    decltype(&TranslateMessage) translateMessage;
    decltype(&DispatchMessageW) dispatchMessage;
    decltype(&DestroyWindow) destroyWindow;
};

template <typename Call>
static bool Find(HMODULE library, const char* name, Call* call) {
    *call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *call != nullptr;
}

static bool LoadWindowCalls(WindowCalls* calls) {
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    return user32 && Find(user32, "CreateWindowExW", &calls->createWindow) &&
           Find(user32, "UpdateWindow", &calls->updateWindow) &&
           Find(user32, "PeekMessageW", &calls->peekMessage) &&
           Find(user32, "TranslateMessage", &calls->translateMessage) &&
           Find(user32, "DispatchMessageW", &calls->dispatchMessage) &&
           Find(user32, "DestroyWindow", &calls->destroyWindow);
}

// Shows a window the size of setup.exe's, painted once; gives 0 when none
// could be made (the run then fails: the yardstick would not be what it
// says).
static HWND ShowWindowLikeSetup(const WindowCalls* calls) {
    HWND window =
        calls->createWindow(0, L"STATIC", L"Copying the secondary setup...",
                            WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            320, 90, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window) {
        calls->updateWindow(window);
    }
    return window;
}

static void TakeMessages(const WindowCalls* calls) {
    MSG message;
    while (calls->peekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        calls->translateMessage(&message);
        calls->dispatchMessage(&message);
    }
}

int wmain(int argc, wchar_t** argv) {
    bool start = false, window = false;
    int first = 1;
    for (; first < argc && argv[first][0] == L'-'; ++first) {
        if (lstrcmpW(argv[first], L"--start") == 0) {
            start = true;
        } else if (lstrcmpW(argv[first], L"--window") == 0) {
            window = true;
        } else {
            return 2;
        }
    }
    if (argc - first != 2) {
        return 2;
    }
    const wchar_t* source = argv[first];
    const wchar_t* target = argv[first + 1];
    WindowCalls calls = {};
    HWND shown = nullptr;
    if (window && (!LoadWindowCalls(&calls) || !(shown = ShowWindowLikeSetup(&calls)))) {
        return 9;
    }
    HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        return 3;
    }
    HANDLE out = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return 4;
    }
    static char buffer[kChunk];
    int status = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, kChunk, &got, nullptr)) {
            status = 5;
            break;
        }
        if (got == 0) {
            break;
        }
        DWORD put = 0;
        // A short write is a failed copy: the bench must not time a run
        // that left the target incomplete.
        if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) {
            status = 6;
            break;
        }
        if (shown) {
            TakeMessages(&calls);
        }
    }
    CloseHandle(in);
    // Closing is where a full disk can still show: count it as part of the copy.
    if (!CloseHandle(out) && status == 0) {
        status = 7;
    }
    if (status == 0 && start) {
        status = StartAndWait(target);
    }
    if (shown) {
        calls.destroyWindow(shown);
    }
    return status;
}
