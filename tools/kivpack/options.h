// kivpack's command lines: one table of options per command, from which both
// the parsing and the command's --help come, so that the two cannot differ.
#ifndef KIV_TOOLS_KIVPACK_OPTIONS_H
#define KIV_TOOLS_KIVPACK_OPTIONS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kivpack {

// One option of a command. A value option takes the next word, or the text
// after '=' in `--name=value`; a flag takes none.
struct OptionEntry {
    const char* name;       // long form, "--program"
    const char* shortName;  // "-o", or nullptr
    const char* valueName;  // "FILE"; nullptr for a flag
    const char* help;       // one line
    bool repeatable;        // may be given more than once (every value is kept)
};

// One command: its options and what its --help says around them.
struct CommandTable {
    const char* name;      // "build"
    const char* summary;   // one line, for `kivpack --help`
    const char* synopsis;  // after "usage: kivpack NAME "
    const OptionEntry* options;
    size_t optionCount;
    size_t positionals;       // how many operands the command takes
    const char* description;  // the text after the options, one paragraph or more
};

// What one command line gave, by the options' long names.
class ParsedOptions {
   public:
    // True when the option (long name) was given at least once.
    bool Has(const char* name) const;
    // The option's value: false, and `value` untouched, when it was not given.
    bool Value(const char* name, std::string* value) const;
    // Every value of the option, in the order given.
    std::vector<std::string> Values(const char* name) const;
    const std::vector<std::string>& Positionals() const { return positionals_; }
    bool WantsHelp() const { return wantsHelp_; }

   private:
    friend ParsedOptions ParseOptions(const CommandTable& table, int argc, char** argv);
    struct Given {
        const OptionEntry* option;
        std::string value;
    };
    std::vector<Given> given_;
    std::vector<std::string> positionals_;
    bool wantsHelp_ = false;
};

// Parses the words after the command's name against `table`. Options come in
// any order, "--" ends them and -h/--help asks for help (then nothing else is
// checked). A value option's value never starts with '-' (except "-" alone)
// unless given as --name=value, so an option left without its value is named
// instead of swallowing the next option. Fails the run with a usage error
// (exit 2) on an unknown option (suggesting the nearest known one), a missing
// value, a value given to a flag, a repeated option that may be given once,
// and a wrong number of operands.
ParsedOptions ParseOptions(const CommandTable& table, int argc, char** argv);

// Writes the command's --help: the usage line, one line per option of the
// table and then its description.
void PrintCommandHelp(const CommandTable& table, std::FILE* to);

// The option of `table` whose long name is nearest to `word` (a mistyped
// option), or nullptr when none is close enough to be a likely meaning.
const OptionEntry* NearestOption(const CommandTable& table, const std::string& word);

}  // namespace kivpack

#endif
