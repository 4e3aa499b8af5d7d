/*
 * Judges whether a byte buffer can serve setup.exe as its secondary setup, and gives back a
 * sentence naming the problem and the remedy, or an empty string. SecondaryImageProblem runs its
 * checks in a fixed order and returns at the first that fails: emptiness, a PE header, DLL or not,
 * the processor, then the export table for a library. Each later check therefore sees only images
 * that passed the earlier ones. When a library lacks an exact "Setup" export, NearMiss scans the
 * exported names for a decorated, mangled or differently cased spelling, so the message can show
 * what was found through Printable.
 */
#include "tools/kivpack/examine/image_check.h"

#include <cctype>
#include <cstdio>

#include "container/pe_image.h"

namespace kivpack {

namespace {

// Appended to both missing-export messages, so the two cases give the same remedy.
const char kExportAdvice[] =
    "export it as extern \"C\" int __stdcall Setup(const char*, const char*) under its plain "
    "name (mingw: link with -Wl,--kill-at; MSVC: a .def file with EXPORTS Setup), see "
    "doc/secondary_setup.md";

// Equal only when both texts end together, so "setupx" against "Setup" stops with i at 5, which is
// not a.size() of 6, and gives false.
bool IEquals(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) {
            return false;
        }
    }
    return i == a.size() && b[i] == 0;
}

// `name` without the decoration a compiler adds to a C function: a leading
// '_' or '@' (cdecl, stdcall, fastcall) and a trailing "@<bytes of arguments>".
std::string Undecorated(const std::string& name) {
    std::string plain = name;
    // Only one leading marker is removed, so "__Setup" keeps a '_' and does not match.
    if (!plain.empty() && (plain[0] == '_' || plain[0] == '@')) {
        plain.erase(0, 1);
    }
    // The suffix is cut only when at least one character follows the last '@' and all of them are
    // digits. "Setup@8" becomes "Setup", while "Setup@" and "Setup@x" keep their '@'.
    size_t at = plain.rfind('@');
    if (at != std::string::npos && at + 1 < plain.size() &&
        plain.find_first_not_of("0123456789", at + 1) == std::string::npos) {
        plain.erase(at);
    }
    return plain;
}

// An exported name that was meant to be "Setup": decorated, C++-mangled, or
// in another letter case. Empty when there is none.
std::string NearMiss(const unsigned char* bytes, size_t size, const PeImage& image) {
    PeExports exports;
    if (!ReadPeExports(bytes, size, &image, &exports)) {
        return "";
    }
    // At most 65536 names are looked at, however large nameCount claims to be; a name that cannot
    // be read is skipped, not treated as the end.
    for (uint32_t i = 0; i < exports.nameCount && i < 65536; ++i) {
        const char* text;
        size_t length;
        if (!GetPeExportName(bytes, size, &image, &exports, i, &text, &length)) {
            continue;
        }
        std::string name(text, length);
        // Three spellings count: a name that equals Setup in any case once undecorated, a name
        // starting with the '?'-style C++ decoration "?Setup@", and the Itanium-mangled prefix
        // "_Z5Setup", where 5 is the length of "Setup".
        if (IEquals(Undecorated(name), "Setup") || name.rfind("?Setup@", 0) == 0 ||
            name.rfind("_Z5Setup", 0) == 0) {
            return name;
        }
    }
    return "";
}

// Caps the name at 80 bytes and shows each control byte, and each byte of 0x7f or above, as '?',
// so an odd export name cannot disturb the terminal line.
std::string Printable(const std::string& name) {
    std::string out;
    for (unsigned char c : name.substr(0, 80)) {
        out += c < 0x20 || c >= 0x7f ? '?' : char(c);
    }
    return out;
}

}  // namespace

std::string SecondaryImageProblem(const unsigned char* bytes, size_t size, SecondaryKind kind,
                                  bool complete) {
    bool library = kind == SecondaryKind::Library;
    const char* wanted = library ? "give a 32-bit DLL that exports Setup"
                                 : "give the installer program (an .exe file)";
    // An empty buffer is reported before parsing, so the message says "empty" rather than "no PE
    // header".
    if (size == 0) {
        return std::string("is empty: ") + wanted;
    }
    PeImage image;
    if (!ParsePeImage(bytes, size, &image)) {
        return std::string("is not a Windows ") + (library ? "DLL" : "program") +
               " (it has no PE header): " + wanted;
    }
    bool isDll = (image.characteristics & kPeFileDll) != 0;
    // For a program, only the DLL flag is checked after the header; the machine and the exports
    // matter only for a library.
    if (!library) {
        if (isDll) {
            return "is a DLL, which cannot be started as a program: give it with --library, or "
                   "give the installer's .exe with --program";
        }
        return "";
    }
    if (!isDll) {
        return "is a program, not a DLL: give it with --program, or give a DLL that exports "
               "Setup with --library";
    }
    if (image.machine != kPeMachineI386) {
        char machine[8];
        // The 8-byte buffer holds "0x", four hex digits and the terminator; a value of 0x1234
        // prints as "0x1234".
        std::snprintf(machine, sizeof machine, "0x%04x", image.machine);
        return std::string("is a DLL for another processor (machine ") + machine +
               "), but setup.exe is a 32-bit program and loads only 32-bit x86 DLLs: build the "
               "DLL for 32-bit x86 (i686)";
    }
    // With only the image's beginning, the export table may lie past the bytes held, so checking
    // stops here with no problem reported.
    if (!complete) {
        return "";
    }
    PeExports exports;
    if (!ReadPeExports(bytes, size, &image, &exports)) {
        return "has an export table that lies outside the file: the DLL is damaged, build it "
               "again";
    }
    // An exact-name export ends the checks; the near-miss scan runs only when there is none.
    if (PeExportsName(bytes, size, &image, "Setup")) {
        return "";
    }
    std::string near = NearMiss(bytes, size, image);
    if (!near.empty()) {
        return "exports " + Printable(near) +
               " but no entry named exactly Setup, the name setup.exe looks for: " + kExportAdvice;
    }
    return std::string("exports no entry named Setup, which setup.exe calls: ") + kExportAdvice;
}

}  // namespace kivpack
