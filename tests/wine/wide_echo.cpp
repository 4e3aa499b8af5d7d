// A program for the platform's wide-start test: writes, in UTF-8, the
// command line it was started with (GetCommandLineW) and its own file name
// into the file that KIV_WIDE_ECHO names, one per line, and exits with 7.
#include <windows.h>

#include <stdio.h>

static void WriteUtf8(FILE* out, const wchar_t* text) {
    char bytes[8192];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
    if (n > 0) {
        fwrite(bytes, 1, size_t(n - 1), out);
    }
    fputc('\n', out);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t report[MAX_PATH], self[MAX_PATH];
    if (!GetEnvironmentVariableW(L"KIV_WIDE_ECHO", report, MAX_PATH)) {
        return 1;
    }
    FILE* out = _wfopen(report, L"wb");
    if (!out) {
        return 1;
    }
    WriteUtf8(out, GetCommandLineW());
    GetModuleFileNameW(NULL, self, MAX_PATH);
    WriteUtf8(out, self);
    fclose(out);
    return 7;
}
