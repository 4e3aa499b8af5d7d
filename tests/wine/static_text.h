// For the Windows programs of the tests that read a setup's windows from
// outside: the text of a dialog's static control, as a user sees it.
#ifndef KIV_TESTS_WINE_STATIC_TEXT_H
#define KIV_TESTS_WINE_STATIC_TEXT_H

#include <windows.h>

// An EnumChildWindows callback: copies the text of a static control that
// has one into the 1024 wide characters at `data`. A box's icon is a static
// without text; its message is the one with, so the message is what stays.
static BOOL CALLBACK ReadStaticText(HWND child, LPARAM data) {
    wchar_t cls[32] = L"", text[1024] = L"";
    GetClassNameW(child, cls, 32);
    GetWindowTextW(child, text, 1024);
    if (lstrcmpiW(cls, L"Static") == 0 && text[0]) {
        lstrcpynW(reinterpret_cast<wchar_t*>(data), text, 1024);
    }
    return TRUE;
}

#endif
