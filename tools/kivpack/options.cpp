/*
 * Parses a command's arguments against its CommandTable and prints the command's help.
 * ParseOptions makes two passes. The first looks only for --help or -h before any "--". The second
 * sorts words into operands and options, takes each option's value from after '=' or from the next
 * word, and refuses unknown names, duplicates of non-repeatable options and a wrong operand count.
 * Errors leave through FailUsage with the usage line attached, and ParsedOptions then answers
 * lookups by long name in the order options were given.
 */
#include "tools/kivpack/options.h"

#include <algorithm>
#include <cstring>

#include "tools/kivpack/support/cli.h"

namespace kivpack {

namespace {

// What a word is to the parser. A lone "-" is an operand (it names nothing
// special but is no option either), as is anything not starting with '-'.
bool LooksLikeOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-';
}

std::string Usage(const CommandTable& table) {
    return std::string("usage: kivpack ") + table.name + " " + table.synopsis;
}

// Levenshtein distance; option names are short, so the plain table will do.
size_t EditDistance(const std::string& a, const std::string& b) {
    // One row stands for the whole table: row[j] is the distance between a's first i characters
    // and b's first j, and diagonal saves the previous row's value before it is overwritten.
    // "--jsn" against "--json" gives 1, one insertion.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            size_t replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min(std::min(above + 1, row[j - 1] + 1), replace);
            diagonal = above;
        }
    }
    return row[b.size()];
}

const OptionEntry* FindOption(const CommandTable& table, const std::string& name) {
    for (size_t i = 0; i < table.optionCount; ++i) {
        const OptionEntry& o = table.options[i];
        // Names must match exactly; nothing matches by prefix, so "--out" finds nothing.
        if (name == o.name || (o.shortName && name == o.shortName)) {
            return &o;
        }
    }
    return nullptr;
}

[[noreturn]] void FailUnknown(const CommandTable& table, const std::string& name) {
    std::string message = "unknown option " + name;
    // Suggestions come only from long names, so a mistyped short option gets one only when it
    // happens to be close to a long name.
    if (const OptionEntry* near = NearestOption(table, name)) {
        message += std::string(" (did you mean ") + near->name + "?)";
    }
    FailUsage(message + "\n" + Usage(table));
}

// The value of `option`, given as `word`, from the word after it (at `*i`).
std::string TakeNextValue(const OptionEntry& option, const std::string& word, int argc, char** argv,
                          int* i) {
    // A value-taking option as the last word has no value to take.
    if (*i + 1 >= argc) {
        FailUsage("option " + word + " needs a value (" + option.valueName + ")");
    }
    std::string value = argv[*i + 1];
    // A next word that looks like an option is refused rather than taken as the value, so
    // "--output --json" fails; a lone "-" is not such a word and is accepted.
    if (LooksLikeOption(value)) {
        FailUsage("option " + word + " needs a value (" + option.valueName + "), but " + value +
                  " is an option; to give a value that starts with '-', write " + option.name +
                  "=" + value);
    }
    // Advancing *i makes the caller's loop skip the word just used as the value.
    ++*i;
    return value;
}

}  // namespace

const OptionEntry* NearestOption(const CommandTable& table, const std::string& word) {
    // Only the part before '=' is compared, so "--jsn=x" is judged as "--jsn". Only a strictly
    // smaller distance replaces the best, so ties keep the earlier entry in table order.
    std::string name = word.substr(0, word.find('='));
    const OptionEntry* best = nullptr;
    size_t bestDistance = 0;
    for (size_t i = 0; i < table.optionCount; ++i) {
        size_t d = EditDistance(name, table.options[i].name);
        if (!best || d < bestDistance) {
            best = &table.options[i];
            bestDistance = d;
        }
    }
    // A third of the name may be wrong: "--jsn" is --json, "--x" is nothing.
    if (best && bestDistance * 3 <= std::strlen(best->name)) {
        return best;
    }
    return nullptr;
}

ParsedOptions ParseOptions(const CommandTable& table, int argc, char** argv) {
    ParsedOptions parsed;
    // Help first: whoever asks for it gets it, whatever else the line holds.
    for (int i = 0; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        // A "--help" after "--" is left for the second pass, where it becomes an operand.
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            parsed.wantsHelp_ = true;
            return parsed;
        }
    }
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (optionsEnded || !LooksLikeOption(word)) {
            parsed.positionals_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // The '=' form is recognized only for words starting with "--", and only the first '='
        // splits, so "--version-string=K=V" has the value "K=V".
        size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        std::string name = word.substr(0, equals);
        const OptionEntry* option = FindOption(table, name);
        if (!option) {
            FailUnknown(table, name);
        }
        std::string value;
        if (!option->valueName) {
            if (equals != std::string::npos) {
                FailUsage("option " + name + " takes no value\n" + Usage(table));
            }
        } else if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else {
            value = TakeNextValue(*option, name, argc, argv, &i);
        }
        // The check goes by long name, so "-o A --output B" counts as --output given twice.
        if (!option->repeatable && parsed.Has(option->name)) {
            FailUsage(std::string("option ") + option->name + " given more than once");
        }
        // Entries are kept in command-line order, which is the order Value and Values report.
        parsed.given_.push_back({option, value});
    }
    // The operand count must match exactly; after "--", every word counts, even one starting with
    // '-'.
    if (parsed.positionals_.size() != table.positionals) {
        FailUsage(Usage(table));
    }
    return parsed;
}

// Compares against the long names that the stored entries carry, so callers must pass the long
// form.
bool ParsedOptions::Has(const char* name) const {
    for (const Given& g : given_) {
        if (!std::strcmp(g.option->name, name)) {
            return true;
        }
    }
    return false;
}

// Gives the first value given and leaves *value untouched when the option is absent.
bool ParsedOptions::Value(const char* name, std::string* value) const {
    for (const Given& g : given_) {
        if (!std::strcmp(g.option->name, name)) {
            *value = g.value;
            return true;
        }
    }
    return false;
}

// Every value of a repeatable option, in the order given; empty when the option is absent.
std::vector<std::string> ParsedOptions::Values(const char* name) const {
    std::vector<std::string> values;
    for (const Given& g : given_) {
        if (!std::strcmp(g.option->name, name)) {
            values.push_back(g.value);
        }
    }
    return values;
}

void PrintCommandHelp(const CommandTable& table, std::FILE* to) {
    std::fprintf(to, "%s\n", Usage(table).c_str());
    if (table.optionCount > 0) {
        std::fputs("\noptions:\n", to);
    }
    for (size_t i = 0; i < table.optionCount; ++i) {
        const OptionEntry& o = table.options[i];
        // An entry with no short name gets four spaces, the width of "-o, ", so the long names
        // line up.
        std::string left = o.shortName ? std::string(o.shortName) + ", " : "    ";
        left += o.name;
        if (o.valueName) {
            left += std::string("=") + o.valueName;
        }
        std::string help = o.help;
        if (o.repeatable) {
            help += " (repeatable)";
        }
        // A name too long for the column puts its help on the next line.
        if (left.size() > 26) {
            std::fprintf(to, "  %s\n  %-26s  %s\n", left.c_str(), "", help.c_str());
        } else {
            std::fprintf(to, "  %-26s  %s\n", left.c_str(), help.c_str());
        }
    }
    // The description carries its own line breaks and final newline, so none is added here.
    std::fprintf(to, "\n%s", table.description);
}

}  // namespace kivpack
