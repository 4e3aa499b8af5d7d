#include "tools/kivpack/cli.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "tools/kivpack/file_system.h"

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
        if (p[0] == '\r' && p[1] == '\n') {
            continue;
        }
        out += *p;
    }
    return out;
}

Arguments::Arguments(int argc, char** argv) {
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (!optionsEnded && (a == "--help" || a == "-h")) {
            wantsHelp_ = true;
            continue;
        }
        if (a == "--" && !optionsEnded) {
            optionsEnded = true;
            args_.push_back(a);
            used_.push_back(true);
            continue;
        }
        args_.push_back(a);
        used_.push_back(false);
    }
}

static bool IsOptionLike(const std::string& a) {
    return a.size() > 1 && a[0] == '-';
}

bool Arguments::Flag(const std::string& name) {
    bool found = false;
    for (size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] == "--") {
            break;
        }
        if (!used_[i] && args_[i] == name) {
            used_[i] = true;
            found = true;
        }
    }
    return found;
}

std::vector<std::string> Arguments::Options(const std::string& name) {
    std::vector<std::string> values;
    for (size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] == "--") {
            break;
        }
        if (used_[i]) {
            continue;
        }
        if (args_[i] == name) {
            if (i + 1 >= args_.size()) {
                FailUsage("option " + name + " needs a value");
            }
            used_[i] = used_[i + 1] = true;
            values.push_back(args_[i + 1]);
            ++i;
        } else if (args_[i].rfind(name + "=", 0) == 0 && name.rfind("--", 0) == 0) {
            used_[i] = true;
            values.push_back(args_[i].substr(name.size() + 1));
        }
    }
    return values;
}

bool Arguments::Option(const std::string& name, std::string* value) {
    std::vector<std::string> values = Options(name);
    if (values.size() > 1) {
        FailUsage("option " + name + " given more than once");
    }
    if (values.empty()) {
        return false;
    }
    *value = values[0];
    return true;
}

std::vector<std::string> Arguments::Positionals(size_t expected, const char* usage) {
    std::vector<std::string> out;
    bool optionsEnded = false;
    for (size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] == "--" && used_[i]) {
            optionsEnded = true;
            continue;
        }
        if (used_[i]) {
            continue;
        }
        if (!optionsEnded && IsOptionLike(args_[i])) {
            FailUsage("unknown option " + args_[i] + "\nusage: " + usage);
        }
        out.push_back(args_[i]);
    }
    if (out.size() != expected) {
        FailUsage(std::string("usage: ") + usage);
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
        temp_ = path_ + ".kivpack-" + std::to_string(rd() % 1000000) + ".tmp";
        // Never reuse a name that exists.
        stream_ = CreateNewFile(temp_);
        if (!stream_ && errno != EEXIST) {
            break;
        }
    }
    if (!stream_) {
        FailBad("cannot write " + path_ + ": " + std::strerror(errno));
    }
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
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok) {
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
