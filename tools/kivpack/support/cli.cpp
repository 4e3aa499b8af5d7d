/*
 * Throws Failure for main to turn into an exit code, opens inputs with a 1 MiB buffer, and writes
 * outputs atomically. An AtomicOutput creates a fresh temporary file beside its target. Callers
 * write through stream() and then call Commit, which renames the file into place. A destructor
 * reached without a commit closes and removes it instead.
 */
#include "tools/kivpack/support/cli.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "tools/kivpack/support/file_system.h"

namespace kivpack {

enum { kStreamBuffer = 1 << 20 };

void FailUsage(const std::string& message) {
    throw Failure{kExitUsage, message};
}
void FailBad(const std::string& message) {
    throw Failure{kExitBad, message};
}

std::string AsTerminalText(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Only a carriage return directly before a line feed is dropped, so "a\r\nb" becomes
        // "a\nb" while a lone "\r" stays; p[1] is in bounds because p[0] is not the terminator.
        if (p[0] == '\r' && p[1] == '\n') {
            continue;
        }
        out += *p;
    }
    return out;
}

File OpenInput(const std::string& path) {
    // Asked first: Windows refuses to open a directory at all, with a less
    // helpful reason.
    if (IsDirectory(path)) {
        FailBad("cannot read " + path + ": it is a directory");
    }
    std::FILE* f = OpenFile(path, "rb");
    if (!f) {
        FailBad("cannot open " + path + ": " + std::strerror(errno));
    }
    std::setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
    return File(f);
}

AtomicOutput::AtomicOutput(const std::string& path) : path_(path) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && !stream_; ++attempt) {
        // rd() % 1000000 yields 0..999999, so a target "out.exe" gets a name such as
        // "out.exe.kivpack-123456.tmp" in the same directory as the target.
        temp_ = path_ + ".kivpack-" + std::to_string(rd() % 1000000) + ".tmp";
        // Never reuse a name that exists.
        stream_ = CreateNewFile(temp_);
        // Only a name clash is retried, up to 100 times; any other error stops at once and its
        // errno goes into the message below.
        if (!stream_ && errno != EEXIST) {
            break;
        }
    }
    if (!stream_) {
        FailBad("cannot write " + path_ + ": " + std::strerror(errno));
    }
    // The buffer belongs to this object and must outlive the stream: the destructor body and
    // Commit close the stream before this member is freed.
    buffer_.reset(new char[kStreamBuffer]);
    std::setvbuf(stream_, buffer_.get(), _IOFBF, kStreamBuffer);
}

AtomicOutput::~AtomicOutput() {
    if (stream_) {
        std::fclose(stream_);
        RemoveFile(temp_);
    }
}

void AtomicOutput::Commit() {
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    // Closing runs even when the flush failed, and stream_ is cleared either way so the destructor
    // never closes it a second time.
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok) {
        // errno is saved first because RemoveFile may overwrite it.
        int e = errno;
        RemoveFile(temp_);
        FailBad("cannot write " + path_ + ": " + std::strerror(e));
    }
    if (!RenameReplacing(temp_, path_)) {
        int e = errno;
        RemoveFile(temp_);
        FailBad("cannot write " + path_ + ": " + std::strerror(e));
    }
}

void RefuseOutputOverInputs(const std::string& output, const std::vector<NamedInput>& inputs,
                            const std::string& advice) {
    for (const NamedInput& input : inputs) {
        if (input.path.empty()) {
            continue;
        }
        if (SameFile(output, input.path)) {
            std::string same = output == input.path ? "" : " (" + input.path + ")";
            FailBad("the output " + output + " is " + input.option + same +
                    ", which writing it would destroy: " + advice);
        }
    }
}

unsigned long long FileSize(std::FILE* f) {
    unsigned long long size = 0;
    if (!GetOpenFileSize(f, &size)) {
        FailBad(std::string("cannot read input: ") + std::strerror(errno));
    }
    return size;
}

bool ProgressWanted() {
    return IsConsole(stderr);
}

}  // namespace kivpack
