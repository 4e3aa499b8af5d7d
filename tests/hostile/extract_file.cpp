// Runs the bootstrapper's extraction on one file over the fake platform, for
// the script suites: extract_file SETUP TEMPDIR
//
// Prints "ok <temporary file>" or "failed <the message>" (its \r\n written
// as a line break) and exits 0 either way; anything else (a crash, a
// sanitizer report, a hang) is the fault the suites look for.
#include <cstdio>

#include "bootstrap/extract_setup.h"
#include "container/setup_texts.h"
#include "tests/fakes/fake_platform.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: extract_file SETUP TEMPDIR\n");
        return 2;
    }
    TheFakePlatform().modulePath = argv[1];
    // The name brings a backslash of its own, which on the host is part of the
    // file name: give TEMPDIR with a trailing "/" to create it inside.
    TheFakePlatform().tempPath = argv[2];
    SetupFailure failure = ExtractSecondarySetup();
    if (failure == SetupFailure::None) {
        std::printf("ok %s\n", Utf8(tempSetupPath).c_str());
    } else {
        // The box's English text, as an English run shows it.
        std::printf("failed %s\n", EnglishSetupText(unsigned(failure)));
    }
    return 0;
}
