// An example secondary setup in program mode: the program a bootstrapper
// carries and starts.
//
// It does what a real installer would do first: read the container trailer at
// the end of its own file to find the setup information it was given, and
// look at its command line ("<own file> <bootstrapper> <tail>"). It writes a
// report of both to the file named after "/report" in the tail (or to
// report.txt beside the bootstrapper), and shows the report unless the tail
// holds "/quiet".
//
// Build: i686-w64-mingw32-g++ -O2 -static -mwindows report_setup.cpp -o report_setup.exe
#include "setup_info.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    static Report report;
    const char* line = GetCommandLineA();
    char self[MAX_PATH], bootstrapper[MAX_PATH];
    const char* tail =
        TakePart(TakePart(line, self, sizeof self), bootstrapper, sizeof bootstrapper);
    Say(&report, "mode: program\r\n");
    Say(&report, "command line: %s\r\n", line);
    Say(&report, "own file: %s\r\n", self);
    Say(&report, "bootstrapper: %s\r\n", bootstrapper);
    Say(&report, "tail: [%s]\r\n", tail);

    // The first part of the line names the same file, in short form.
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    DescribeSetupInfo(&report, path);
    DeliverReport(&report, bootstrapper, tail);
    return 0;
}
