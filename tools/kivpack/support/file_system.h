// The few file and console operations that differ between Linux and Windows.
// Paths are UTF-8 everywhere inside kivpack; on Windows they become UTF-16
// here, at the system's edge, so that any file name can be opened whatever
// the system's ANSI code page.
#ifndef KIV_TOOLS_KIVPACK_FILE_SYSTEM_H
#define KIV_TOOLS_KIVPACK_FILE_SYSTEM_H

#include <cstdio>
#include <string>

namespace kivpack {

// fopen for a UTF-8 path; errno says why when it gives nullptr.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Creates `path` for binary writing, only if nothing of that name exists
// (errno EEXIST otherwise), so that a temporary name is never reused.
std::FILE* CreateNewFile(const std::string& path);

// Renames `from` to `to`, replacing a file `to` that exists. POSIX rename
// does that in one step; Windows needs MoveFileExW to do it at all. False
// with errno set when it fails.
bool RenameReplacing(const std::string& from, const std::string& to);

// Removes a file; false when it cannot.
bool RemoveFile(const std::string& path);

// True when `path` names a directory.
bool IsDirectory(const std::string& path);

// True when `a` and `b` both exist and are the same file: the same device
// (volume) and file number, so another spelling, a symbolic link or a hard
// link of one name counts as the same. An output that does not exist yet is
// no input.
bool SameFile(const std::string& a, const std::string& b);

// The size of an open file in bytes, in 64 bits on every system (Windows'
// `long` and its default `stat` stop at 2 GiB). False with errno set.
bool GetOpenFileSize(std::FILE* file, unsigned long long* size);

// The position of an open stream in 64 bits; -1 when it has none.
long long TellFile(std::FILE* file);

// True when `stream` is an interactive terminal or console.
bool IsConsole(std::FILE* stream);

#if defined(_WIN32)
// A UTF-16 argument as kivpack's UTF-8. A lone surrogate, which a Windows
// name may hold, becomes its own three bytes (not UTF-8, so text options
// refuse it as they refuse bytes that are not UTF-8 on Linux), and a path
// that holds one still names its file.
std::string Utf8OfWide(const wchar_t* wide);
#endif

// Called once at start: standard output and error carry bytes exactly as
// written ("\n", not "\r\n", and UTF-8 as it is), and a Windows console
// shows UTF-8 for the life of the process.
void PrepareStandardStreams();

// Creates a pipe for one-way transfer of bytes; false with errno set.
// fds[0] reads, fds[1] writes.
bool OpenPipe(int fds[2]);

}  // namespace kivpack

#endif
