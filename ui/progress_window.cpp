// The progress window. Nothing here is checked or reported: a window that
// cannot be made leaves a null handle, and every later call on it simply
// does nothing, so the extraction runs the same with or without it.
#include "ui/progress_window.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/progress_pacing.h"
#include "state/setup_language.h"
#include "ui/progress_window_state.h"
#include "ui/window_fit.h"
#include "ui/window_position.h"

HWND progressWindowHandle = nullptr;
HBRUSH backgroundBrush = nullptr;
HFONT dialogFont = nullptr;
HWND progressBarHandle = nullptr;

namespace {

// The bar's height and its space above and below, in dialog units: the
// height of the system's own progress bars in dialogs.
enum { kBarHeightUnits = 8, kBarGapUnits = 4 };

// The longest sentence kivpack writes: 1,000 characters, each up to two
// UTF-16 units, "&" doubled, and the terminating zero.
enum { kSentenceUnits = 2001 };

// At most this many messages per dispatch, so that another program flooding
// the queue cannot stop the work.
enum { kMessagesPerDispatch = 64 };

ProgressPacing pacing;

// Kept out of the stack frame: the sentence is measured from a copy.
wchar_t sentenceText[kSentenceUnits];

ScreenRect ScreenRectOf(HWND window) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(window, &r);
    ScreenRect s = {r.left, r.top, r.right, r.bottom};
    return s;
}

void CentreOnDesktop(HWND window) {
    ScreenPoint origin =
        CentredWindowOrigin(ScreenRectOf(GetDesktopWindow()), ScreenRectOf(window));
    SetWindowPos(window, nullptr, origin.x, origin.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

// The sentence is drawn in normal weight whatever weight the system gave the
// template's font. When the template's font cannot be read or the copy cannot
// be made, the window keeps the template's font rather than getting a font
// made from an unfilled description, or none at all.
void UseNormalWeightFont(HWND window) {
    HFONT templateFont = (HFONT)SendMessageW(window, WM_GETFONT, 0, 0);
    if (templateFont == nullptr) {
        return;
    }
    LOGFONTA description;
    ZeroMemory(&description, sizeof(description));
    if (GetObjectA(templateFont, sizeof(description), &description) == 0) {
        return;
    }
    description.lfWeight = FW_NORMAL;
    dialogFont = CreateFontIndirectA(&description);
    if (dialogFont == nullptr) {
        return;
    }
    SendMessageW(window, WM_SETFONT, (WPARAM)dialogFont, TRUE);
    SendMessageW(GetDlgItem(window, KIV_CONTROL_SENTENCE), WM_SETFONT, (WPARAM)dialogFont, TRUE);
}

struct SentenceText {
    HDC dc;
    const wchar_t* text;
    int length;
};

void MeasureWithDrawText(void* context, int32_t widthLimit, int32_t* width, int32_t* height) {
    SentenceText* sentence = static_cast<SentenceText*>(context);
    RECT r = {0, 0, widthLimit, 0};
    DrawTextW(sentence->dc, sentence->text, sentence->length, &r,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    *width = r.right;
    *height = r.bottom;
}

void Place(HWND window, const ScreenRect& r) {
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Sizes the window for its sentence, measured in the control's own font,
// and for the bar when `withBar`; a sentence that fits as written without a
// bar leaves everything as it is. Gives where the bar goes.
ScreenRect FitToSentence(HWND window, int withBar) {
    ScreenRect none = {0, 0, 0, 0};
    HWND control = GetDlgItem(window, KIV_CONTROL_SENTENCE);
    if (control == nullptr) {
        return none;
    }
    int length = GetWindowTextW(control, sentenceText, kSentenceUnits);
    HDC dc = GetDC(control);
    if (dc == nullptr) {
        return none;
    }
    HGDIOBJ oldFont = SelectObject(dc, (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
    SentenceText sentence = {dc, sentenceText, length};

    WindowFitInput in;
    in.window = ScreenRectOf(window);
    RECT placed;
    GetWindowRect(control, &placed);
    MapWindowPoints(nullptr, window, (POINT*)&placed, 2);
    in.sentence = ScreenRect{placed.left, placed.top, placed.right, placed.bottom};
    RECT work;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        GetWindowRect(GetDesktopWindow(), &work);
    }
    in.workArea = ScreenRect{work.left, work.top, work.right, work.bottom};
    RECT bar = {0, 0, kBarGapUnits, withBar ? kBarHeightUnits : 0};
    MapDialogRect(window, &bar);
    in.barGap = bar.right;
    in.barHeight = bar.bottom;
    WindowFit fit = FitWindow(in, MeasureWithDrawText, &sentence);
    SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
    if (!fit.asWritten) {
        Place(control, fit.sentence);
        Place(window, fit.window);
    }
    return fit.bar;
}

// Loads the progress bar's class from the system's comctl32.dll, never a
// copy beside setup.exe: by name with the search limited to the system
// folder where the system can (LOAD_LIBRARY_SEARCH_SYSTEM32, which comes with
// SetDefaultDllDirectories), else by its full path in the system folder.
int LoadProgressBarClass() {
    HMODULE library = nullptr;
    if (GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")) {
        library = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (library == nullptr) {
        wchar_t path[MAX_PATH + 16];
        UINT length = GetSystemDirectoryW(path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return 0;
        }
        const wchar_t* name = L"\\comctl32.dll";
        for (wchar_t* at = path + length; (*at++ = *name++) != 0;) {
        }
        library = LoadLibraryExW(path, nullptr, 0);
    }
    if (library == nullptr) {
        return 0;
    }
    typedef BOOL(WINAPI * InitCall)(const INITCOMMONCONTROLSEX*);
    InitCall init = (InitCall)(void*)GetProcAddress(library, "InitCommonControlsEx");
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_PROGRESS_CLASS};
    return init != nullptr && init(&classes);
}

void ShowProgressBar(HWND window) {
    if (!LoadProgressBarClass()) {
        return;
    }
    ScreenRect place = FitToSentence(window, 1);
    // Default colours: the control follows the system's, high contrast too.
    progressBarHandle =
        CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, window, nullptr,
                        (HINSTANCE)GetWindowLongPtrW(window, GWLP_HINSTANCE), nullptr);
    if (progressBarHandle != nullptr) {
        SendMessageW(progressBarHandle, PBM_SETRANGE, 0, MAKELPARAM(0, kBarRange));
    }
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_ERASENOW | RDW_UPDATENOW);
}

// Takes what waits in the thread's queue, a bounded number of messages.
// The window has nothing that acts on input: keys and clicks end in the
// default handling, and a close request (Alt+F4, WM_CLOSE, SC_CLOSE from
// another program) becomes a cancel command that the dialog procedure
// leaves unanswered, so the window stays.
void DispatchWaitingMessages() {
    MSG message;
    for (int i = 0; i < kMessagesPerDispatch && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
         ++i) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CentreOnDesktop(window);
            if (dialogFont == nullptr) {
                UseNormalWeightFont(window);
            }
            FitToSentence(window, 0);
            return TRUE;
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC: {
            HDC dc = (HDC)wParam;
            SetBkMode(dc, TRANSPARENT);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return (INT_PTR)backgroundBrush;
        }
        default:
            return FALSE;
    }
}

void OpenProgressWindow(void* instance) {
    // The brush comes first: colour queries arrive while the window is made.
    backgroundBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    // The wide call: a window made by the ANSI one passes its texts through
    // the ANSI code page, which turns a sentence in another script into "?".
    // A translated setup carries the dialog in the user's language: taken by
    // that exact id, never by the system's own choice of language.
    // Without a translation, or when it is missing, the neutral lookup is
    // the one CreateDialogParamW would make; its import is saved.
    HINSTANCE module = (HINSTANCE)instance;
    HRSRC found = setupLanguage
                      ? FindResourceExW(module, MAKEINTRESOURCEW(5),
                                        MAKEINTRESOURCEW(KIV_DIALOG_PROGRESS), setupLanguage)
                      : nullptr;
    if (found == nullptr) {
        found = FindResourceExW(module, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(KIV_DIALOG_PROGRESS),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    }
    const void* dialog = found ? LockResource(LoadResource(module, found)) : nullptr;
    progressWindowHandle = dialog ? CreateDialogIndirectParamW(module, (LPCDLGTEMPLATEW)dialog,
                                                               nullptr, ProgressDialogProc, 0)
                                  : nullptr;
    if (progressWindowHandle == nullptr) {
        return;
    }
    ShowWindow(progressWindowHandle, SW_SHOW);
    // No message loop runs until the hand-over, so WM_PAINT would never be
    // taken from the queue: paint the window and both controls now, and push
    // any batched drawing out, or users would look at an empty box for the
    // whole extraction.
    RedrawWindow(progressWindowHandle, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_ERASENOW | RDW_UPDATENOW);
    GdiFlush();
}

void BeginProgress(uint64_t total) {
    BeginPacing(&pacing, total, PlatformTickCount());
}

void AdvanceProgress(uint64_t done) {
    if (progressWindowHandle == nullptr) {
        return;
    }
    PacingStep step = AdvancePacing(&pacing, done, PlatformTickCount());
    if (step.showBar) {
        ShowProgressBar(progressWindowHandle);
    }
    if (step.movePosition && progressBarHandle != nullptr) {
        SendMessageW(progressBarHandle, PBM_SETPOS, step.position, 0);
    }
    if (step.dispatch) {
        DispatchWaitingMessages();
    }
}

void HideProgressWindow() {
    if (progressWindowHandle != nullptr) {
        ShowWindow(progressWindowHandle, SW_HIDE);
    }
}

void CloseProgressWindow() {
    if (progressWindowHandle != nullptr) {
        DestroyWindow(progressWindowHandle);
        progressWindowHandle = nullptr;
        progressBarHandle = nullptr;
    }
}

void ReleaseProgressWindowResources() {
    // Both outlive the window; null handles are skipped rather than handed to
    // the system, and cleared so that a stray second call deletes nothing.
    if (backgroundBrush != nullptr) {
        DeleteObject(backgroundBrush);
        backgroundBrush = nullptr;
    }
    if (dialogFont != nullptr) {
        DeleteObject(dialogFont);
        dialogFont = nullptr;
    }
}
