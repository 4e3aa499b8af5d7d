// Shared plumbing of the kivpack subcommands: errors and files.
#ifndef KIV_TOOLS_KIVPACK_CLI_H
#define KIV_TOOLS_KIVPACK_CLI_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kivpack {

enum ExitCode { kExitOk = 0, kExitBad = 1, kExitUsage = 2 };

// Thrown by a subcommand to end the run: main prints "kivpack: <message>" on
// stderr (when the message is not empty) and exits with `code`.
struct Failure {
    int code;
    std::string message;
};

[[noreturn]] void FailUsage(const std::string& message);
[[noreturn]] void FailBad(const std::string& message);

// The bootstrapper's text as a terminal shows it: "\r\n" becomes "\n".
std::string AsTerminalText(const char* text);

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) {
            std::fclose(f);
        }
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens an input for binary reading with a large buffer; fails the run with a
// clear message when it cannot.
File OpenInput(const std::string& path);

// An output that appears under its name only when complete: it is written
// beside the target under a temporary name and renamed by Commit(). Without
// a commit (an error, an exception) the temporary file is removed.
class AtomicOutput {
   public:
    explicit AtomicOutput(const std::string& path);
    ~AtomicOutput();
    std::FILE* stream() const { return stream_; }
    // Flushes, checks for write errors, and renames into place.
    void Commit();

   private:
    std::string path_;
    std::string temp_;
    std::FILE* stream_ = nullptr;
    std::unique_ptr<char[]> buffer_;
};

// One input file of a command, with the option that named it ("--program",
// or a description such as "the setup" for a positional argument).
struct NamedInput {
    std::string option;
    std::string path;  // empty: not given
};

// Fails the run (exit 1) when `output` is the file of one of `inputs`,
// under the same name or another one (a hard or symbolic link, a different
// spelling of the path): the output would replace that input. `advice`
// ends the message.
void RefuseOutputOverInputs(const std::string& output, const std::vector<NamedInput>& inputs,
                            const std::string& advice);

// Size of an open file in bytes.
unsigned long long FileSize(std::FILE* f);

// True when stderr is a terminal, so progress may be drawn there.
bool ProgressWanted();

}  // namespace kivpack

#endif
