/*
 * Gives each file and console operation one form for both systems. On Windows every UTF-8 path
 * goes through WidePath to the wide-character calls, and Utf8OfWide turns arguments the other way.
 * Win32 error codes are mapped onto errno, so callers report failures with strerror on either
 * system. Elsewhere the path passes straight to the C and POSIX functions.
 */
#include "tools/kivpack/support/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kivpack {

#if defined(_WIN32)

// The UTF-16 form of a path from Utf8OfWide: the units come back exactly,
// a lone surrogate included (Windows allows them in names). Bytes that are
// no such form give a name that cannot exist.
static std::wstring WidePath(const std::string& path) {
    std::wstring wide;
    size_t i = 0, n = path.size();
    while (i < n) {
        unsigned char c = (unsigned char)path[i];
        // The lead byte gives the count of continuation bytes that follow; a byte of form 10xxxxxx
        // or 11111xxx in this place has none and ends the decoding.
        int more = c < 0x80             ? 0
                   : (c & 0xe0) == 0xc0 ? 1
                   : (c & 0xf0) == 0xe0 ? 2
                   : (c & 0xf8) == 0xf0 ? 3
                                        : -1;
        // n - i - 1 bytes follow the lead byte, so this refuses a sequence cut off by the end of
        // the string without reading past it.
        if (more < 0 || n - i - 1 < size_t(more)) {
            return L"<?>";
        }
        // 0x3f >> more keeps the lead byte's payload bits, 5, 4 or 3 of them; "é" as C3 A9 gives
        // 0xC3 & 0x1f = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        uint32_t code = more == 0 ? c : c & (0x3f >> more);
        for (int k = 1; k <= more; ++k) {
            unsigned char d = (unsigned char)path[i + k];
            if ((d & 0xc0) != 0x80) {
                return L"<?>";
            }
            code = (code << 6) | (d & 0x3f);
        }
        i += size_t(more) + 1;
        // Values past 16 bits become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
        // 0xD800 + 0x3D and 0xDC00 + 0x200.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += wchar_t(0xd800 + (code >> 10));
            wide += wchar_t(0xdc00 + (code & 0x3ff));
        } else {
            wide += wchar_t(code);
        }
    }
    return wide;
}

std::string Utf8OfWide(const wchar_t* wide) {
    std::string out;
    for (const wchar_t* p = wide; *p; ++p) {
        uint32_t code = uint16_t(*p);
        // A high surrogate joins only a low one right after it; reading p[1] stays in bounds
        // because *p is not the terminator. Any other unit, a lone surrogate included, takes the
        // three-byte branch below.
        if (code >= 0xd800 && code < 0xdc00 && uint16_t(p[1]) >= 0xdc00 &&
            uint16_t(p[1]) < 0xe000) {
            code = 0x10000 + ((code - 0xd800) << 10) + (uint16_t(p[1]) - 0xdc00);
            ++p;
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xc0 | (code >> 6));
            out += char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += char(0xe0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        } else {
            out += char(0xf0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        }
    }
    return out;
}

static std::wstring WideMode(const char* mode) {
    std::wstring wide;
    for (const char* p = mode; *p; ++p) {
        wide += wchar_t(*p);
    }
    return wide;
}

// The nearest errno for the failures MoveFileExW reports.
static int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            // Every other failure, a sharing violation among them, reads as permission denied.
            return EACCES;
    }
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(WidePath(path).c_str(), WideMode(mode).c_str());
}

std::FILE* CreateNewFile(const std::string& path) {
    // _O_EXCL makes the open fail with EEXIST when the name exists, which is the one error the
    // temporary-name loop of AtomicOutput retries on.
    int fd = _wopen(WidePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) {
        _close(fd);
    }
    return stream;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    errno = ErrnoOf(GetLastError());
    return false;
}

bool RemoveFile(const std::string& path) {
    return _wremove(WidePath(path).c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
    struct _stat64 st;
    return _wstat64(WidePath(path).c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

// The volume and file number of an existing file, which name it whatever
// path, link or case spelled it; false when it cannot be opened.
static bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // No access rights are asked for since only attributes are read, and sharing everything lets
    // the open succeed while others hold the file; FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW
    // open a directory too.
    HANDLE h = CreateFileW(WidePath(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool got = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return got;
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return FileIdentity(a, &x) && FileIdentity(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

bool GetOpenFileSize(std::FILE* file, unsigned long long* size) {
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) {
        return false;
    }
    *size = (unsigned long long)st.st_size;
    return true;
}

long long TellFile(std::FILE* file) {
    return _ftelli64(file);
}

bool IsConsole(std::FILE* stream) {
    // _isatty is true for any character device, the NUL device included.
    HANDLE handle = HANDLE(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

static UINT savedConsoleOutputCodePage = 0;

static void RestoreConsoleCodePage() {
    SetConsoleOutputCP(savedConsoleOutputCodePage);
}

void PrepareStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (IsConsole(stdout) || IsConsole(stderr)) {
        // The console's code page belongs to the console, which outlives
        // kivpack: it is given back at exit.
        savedConsoleOutputCodePage = GetConsoleOutputCP();
        // The handler is registered only when the code page was actually changed, so a console
        // already on UTF-8, or one that refused the change, is left alone.
        if (savedConsoleOutputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            std::atexit(RestoreConsoleCodePage);
        }
    }
}

bool OpenPipe(int fds[2]) {
    return _pipe(fds, 1 << 16, _O_BINARY) == 0;
}

#else

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::FILE* CreateNewFile(const std::string& path) {
    // The "x" in "wbx" makes the open exclusive, so it fails when the file already exists.
    return std::fopen(path.c_str(), "wbx");
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat x, y;
    // stat follows symbolic links, so a link compares by its target's device and inode.
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

bool GetOpenFileSize(std::FILE* file, unsigned long long* size) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) {
        return false;
    }
    *size = (unsigned long long)st.st_size;
    return true;
}

long long TellFile(std::FILE* file) {
    return (long long)ftello(file);
}

bool IsConsole(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

// POSIX streams write bytes untranslated and the terminal's encoding is left as it is set, so
// nothing needs preparing.
void PrepareStandardStreams() {}

bool OpenPipe(int fds[2]) {
    return pipe(fds) == 0;
}

#endif

}  // namespace kivpack
