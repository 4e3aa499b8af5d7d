// An example secondary setup in library mode: the DLL a bootstrapper carries,
// loads into its own process and calls.
//
// setup.exe looks up an entry named exactly "Setup" and calls it with the
// stdcall convention and two strings: its own file (short form) and its
// command-line tail. The entry must therefore be extern "C" (no C++ name
// mangling) and exported without the stdcall decoration "@8":
//
//   mingw-w64: i686-w64-mingw32-g++ -O2 -static -shared report_library.cpp
//                  -o report_library.dll -Wl,--kill-at
//   MSVC (x86): cl /O2 /LD report_library.cpp user32.lib /link /DEF:report_library.def
//
// Like the program example it reports the setup information at the end of
// its own file and the tail it was given, to the file named after "/report"
// in the tail (or report.txt beside the bootstrapper), and shows the report
// unless the tail holds "/quiet". When Setup returns, setup.exe releases the
// DLL and deletes its file: nothing may be left running in it.
#include "setup_info.h"

#ifdef _MSC_VER
#define SETUP_EXPORT  // exported by report_library.def under its plain name
#else
#define SETUP_EXPORT __declspec(dllexport)  // linked with -Wl,--kill-at
#endif

static HINSTANCE self;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
    }
    return TRUE;
}

extern "C" SETUP_EXPORT int __stdcall Setup(const char* bootstrapPath, const char* commandTail) {
    static Report report;
    Say(&report, "mode: library\r\n");
    Say(&report, "bootstrapper: %s\r\n", bootstrapPath);
    Say(&report, "tail: [%s]\r\n", commandTail);

    char path[MAX_PATH];
    GetModuleFileNameA(self, path, sizeof path);
    Say(&report, "own file: %s\r\n", path);
    DescribeSetupInfo(&report, path);
    DeliverReport(&report, bootstrapPath, commandTail);
    return 0;  // setup.exe ignores it
}
