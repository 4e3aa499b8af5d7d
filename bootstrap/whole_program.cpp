// setup.exe's code as one translation unit, compiled with -fwhole-program
// (bootstrap/CMakeLists.txt): the compiler then sees every caller of every
// function, inlines what is called once, drops what nothing calls and
// addresses the globals directly, as link-time optimisation would (which
// makes the linker crash with the stub's link options). Some 1,900 bytes of
// code less than the libraries linked one by one. The libraries themselves
// stay as they are for the tests, which link them with fakes.
//
// A source of the stub's libraries that setup.exe links belongs here; one
// that it does not (utf8_text.cpp, utf16.cpp serve kivpack and the tests)
// stays out, or its unused library calls would be linked in.

// The entry is the one symbol the linker must find from outside.
extern "C" __attribute__((externally_visible)) void BootstrapEntry();

#include "bootstrap/command_line.cpp"
#include "bootstrap/deployment.cpp"
#include "bootstrap/entry_sequence.cpp"
#include "bootstrap/extract_setup.cpp"
#include "bootstrap/launch.cpp"
#include "bootstrap/library_search.cpp"
#include "bootstrap/secondary_command_line.cpp"
#include "bootstrap/setup_language.cpp"
#include "bootstrap/win_main.cpp"
#include "container/container_trailer.cpp"
#include "container/find_trailer.cpp"
#include "container/integrity_record.cpp"
#include "container/pe_image.cpp"
#include "container/rewrite.cpp"
#include "container/setup_config.cpp"
#include "container/setup_texts.cpp"
#include "container/stored_record.cpp"
#include "platform/open_file.cpp"
#include "platform/platform_win32.cpp"
#include "state/setup_language.cpp"
#include "state/setup_state.cpp"
#include "ui/progress_pacing.cpp"
#include "ui/progress_window.cpp"
#include "ui/window_fit.cpp"
#include "ui/window_position.cpp"

// The code that every expanded byte passes through keeps -Os, as in the
// libraries (container/CMakeLists.txt): speed within small code rather than
// the last bytes. The optimisations that the program's other code goes
// without for size (bootstrap/CMakeLists.txt) are turned back on here, and
// the frame pointer is left out: the decoder's bit register and output
// pointer then stay in registers (measured under Wine: 15% faster output,
// 128 bytes more code).
#pragma GCC push_options
#pragma GCC optimize("Os", "thread-jumps", "tree-loop-optimize", "omit-frame-pointer")
#include "container/bit_reader.cpp"
#include "container/crc32.cpp"
#include "container/image_decoder.cpp"
#include "container/lzss_expand.cpp"
#pragma GCC pop_options
