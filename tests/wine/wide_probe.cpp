// A library with nothing in it, for the platform's wide-load test: loaded
// from a folder whose name the ANSI code page cannot hold.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
