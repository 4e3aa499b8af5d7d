// kivpack's command lines, generated from the commands' own option tables:
// every option in each of its forms, the values that look like options, and
// --help listing exactly the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tools/kivpack/option_tables.h"
#include "tools/kivpack/support/cli.h"

using namespace kivpack;

namespace {

using Words = std::vector<std::string>;

// argv holds only the words, with no program name in front: in the "--", "--help" case, "--" is
// the first word parsed. The pointers refer to the by-value copy, which lives until ParseOptions
// returns.
ParsedOptions Parse(const CommandTable& command, Words words) {
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(&w[0]);
    }
    return ParseOptions(command, int(argv.size()), argv.data());
}

// The operands that `command` needs, so that a command line is complete.
Words Operands(const CommandTable& command) {
    // One placeholder operand per positional that the command requires, named operand0, operand1
    // and so on.
    Words words;
    for (size_t i = 0; i < command.positionals; ++i) {
        words.push_back("operand" + std::to_string(i));
    }
    return words;
}

Words With(Words words, const Words& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// The usage failure that parsing `words` ends in; fails the test when the
// words parse.
Failure UsageFailure(const CommandTable& command, const Words& words) {
    // Parsing is expected to throw a Failure, and that Failure's code must be kExitUsage.
    try {
        Parse(command, words);
    } catch (const Failure& f) {
        EXPECT_EQ(f.code, kExitUsage) << f.message;
        return f;
    }
    ADD_FAILURE() << command.name << ": parsed, but a usage error was due";
    // The empty Failure is returned only after the test has already been marked failed, so the
    // caller's checks on its message still run without crashing.
    return Failure{0, ""};
}

std::vector<const OptionEntry*> AllOptions() {
    std::vector<const OptionEntry*> out;
    for (size_t c = 0; c < kAllCommandCount; ++c) {
        for (size_t i = 0; i < kAllCommands[c]->optionCount; ++i) {
            out.push_back(&kAllCommands[c]->options[i]);
        }
    }
    return out;
}

// The option's table is found by whether its pointer falls inside that table's range. The first
// command is returned only for a pointer that lies in no table.
const CommandTable& CommandOf(const OptionEntry* option) {
    for (size_t c = 0; c < kAllCommandCount; ++c) {
        const CommandTable& command = *kAllCommands[c];
        if (option >= command.options && option < command.options + command.optionCount) {
            return command;
        }
    }
    return *kAllCommands[0];
}

// A flag is tried alone. A value option is tried with its value as the next word and with '='. A
// short name is tried too. "v a l" holds blanks, so it must come back as one value.
TEST(Options, EveryOptionInEveryForm) {
    for (const OptionEntry* o : AllOptions()) {
        const CommandTable& command = CommandOf(o);
        std::string where = std::string(command.name) + " " + o->name;
        std::vector<Words> forms;
        if (!o->valueName) {
            forms.push_back({o->name});
        } else {
            forms.push_back({o->name, "v a l"});
            forms.push_back({std::string(o->name) + "=v a l"});
        }
        if (o->shortName) {
            forms.push_back(o->valueName ? Words{o->shortName, "v a l"} : Words{o->shortName});
        }
        for (const Words& form : forms) {
            // Before and after the operands: options come in any order.
            for (bool first : {true, false}) {
                // Each form is put both before and after the operands, since options may appear
                // anywhere among them.
                Words words = first ? With(form, Operands(command)) : With(Operands(command), form);
                ParsedOptions parsed = Parse(command, words);
                EXPECT_TRUE(parsed.Has(o->name)) << where << " " << form[0];
                // Option words and their values are never counted among the operands.
                EXPECT_EQ(parsed.Positionals(), Operands(command)) << where;
                std::string value;
                if (o->valueName) {
                    ASSERT_TRUE(parsed.Value(o->name, &value)) << where;
                    EXPECT_EQ(value, "v a l") << where << " " << form[0];
                }
            }
        }
    }
}

TEST(Options, AValueThatLooksLikeAnOptionIsRefusedUnlessGivenWithEquals) {
    for (const OptionEntry* o : AllOptions()) {
        if (!o->valueName) {
            continue;
        }
        const CommandTable& command = CommandOf(o);
        std::string where = std::string(command.name) + " " + o->name;
        // After a value option, each of these words is refused rather than taken as its value. The
        // message names the option and suggests writing it with '=' followed by the refused word.
        for (const char* next : {"-o", "--wait", "--json", "-x", "--", "--output=x"}) {
            Failure f = UsageFailure(command, With(Operands(command), {o->name, next}));
            EXPECT_NE(f.message.find(std::string("option ") + o->name + " needs a value"),
                      std::string::npos)
                << where << ": " << f.message;
            EXPECT_NE(f.message.find(std::string(o->name) + "=" + next), std::string::npos)
                << where << ": the hint names the = form: " << f.message;
            // On purpose, with '=': the value as given.
            std::string value;
            ASSERT_TRUE(Parse(command, With(Operands(command), {std::string(o->name) + "=" + next}))
                            .Value(o->name, &value));
            EXPECT_EQ(value, next) << where;
        }
        // "-" alone is a value (a name such as standard input), and so is
        // an empty word or one with a dash inside.
        for (const char* value : {"-", "", "a-b", "/S"}) {
            std::string got;
            ASSERT_TRUE(
                Parse(command, With(Operands(command), {o->name, value})).Value(o->name, &got))
                << where << " " << value;
            EXPECT_EQ(got, value);
        }
        // A value option as the last word, with nothing after it, fails the same way.
        Failure last = UsageFailure(command, With(Operands(command), {o->name}));
        EXPECT_NE(last.message.find("needs a value"), std::string::npos) << last.message;
    }
}

TEST(Options, TheCommandLinesThatOnceSwallowedAnOption) {
    struct Case {
        Words words;
        std::string message;
    } cases[] = {
        {{"--program", "app.exe", "--progress-text", "-o", "setup.exe"},
         "option --progress-text needs a value (TEXT), but -o is an option; to give a value "
         "that starts with '-', write --progress-text=-o"},
        {{"--program", "app.exe", "--wait", "--silent-switch", "--wait", "-o", "setup.exe"},
         "write --silent-switch=--wait"},
        {{"--program", "app.exe", "-o", "--wait"}, "option -o needs a value (OUT)"},
        {{"--program", "app.exe", "-o", "--wait"}, "write --output=--wait"},
    };
    // The message gives the value's name in parentheses (TEXT, OUT). For the short -o, the hint
    // writes the long form, --output=--wait.
    for (const Case& c : cases) {
        Failure f = UsageFailure(kBuildCommand, c.words);
        EXPECT_NE(f.message.find(c.message), std::string::npos) << f.message;
    }
    std::string value;
    // The build command parses here with no operands, and the '=' form takes "--quiet" as the
    // value of --silent-switch even right after the --wait flag.
    ASSERT_TRUE(Parse(kBuildCommand, {"--wait", "--silent-switch=--quiet"})
                    .Value("--silent-switch", &value));
    EXPECT_EQ(value, "--quiet");
}

TEST(Options, FlagsTakeNoValueAndOnceMeansOnce) {
    for (const OptionEntry* o : AllOptions()) {
        const CommandTable& command = CommandOf(o);
        std::string where = std::string(command.name) + " " + o->name;
        if (!o->valueName) {
            // Giving a flag "=1" is refused with "takes no value".
            Failure f =
                UsageFailure(command, With(Operands(command), {std::string(o->name) + "=1"}));
            EXPECT_NE(f.message.find(std::string("option ") + o->name + " takes no value"),
                      std::string::npos)
                << where;
        }
        Words once = o->valueName ? Words{o->name, "a"} : Words{o->name};
        // The option is given twice after the operands. A repeatable option keeps both values; any
        // other option fails with "given more than once".
        Words twice = With(With(Operands(command), once), once);
        if (o->repeatable) {
            EXPECT_EQ(Parse(command, twice).Values(o->name).size(), 2u) << where;
        } else {
            Failure f = UsageFailure(command, twice);
            EXPECT_EQ(f.message, std::string("option ") + o->name + " given more than once")
                << where;
        }
    }
}

TEST(Options, UnknownOptionsAreNamedWithTheNearestKnownOne) {
    struct Case {
        const CommandTable* command;
        Words words;
        std::string message;
    } cases[] = {
        {&kListCommand, {"--jsn", "f"}, "unknown option --jsn (did you mean --json?)"},
        {&kBuildCommand, {"--progam", "x"}, "unknown option --progam (did you mean --program?)"},
        {&kBuildCommand, {"--info4=x"}, "unknown option --info4 (did you mean --info0?)"},
        {&kBuildCommand,
         {"--silentswitch", "x"},
         "unknown option --silentswitch (did you mean --silent-switch?)"},
        {&kBuildCommand, {"--zzzzzzzz"}, "unknown option --zzzzzzzz\n"},
        {&kExtractCommand, {"f", "-q"}, "unknown option -q\n"},
        {&kVerifyCommand, {"f", "--json"}, "unknown option --json\n"},
    };
    // The message must begin with the expected text. When no known name is close, or the command
    // has no such option at all, the newline comes right after the unknown name and nothing is
    // suggested.
    for (const Case& c : cases) {
        Failure f = UsageFailure(*c.command, c.words);
        EXPECT_EQ(f.message.find(c.message), 0u) << f.message;
    }
}

TEST(Options, OperandsAndTheEndOfOptions) {
    // After "--", words that look like options are operands.
    ParsedOptions parsed = Parse(kExtractCommand, {"-o", "out", "--", "--json"});
    EXPECT_EQ(parsed.Positionals(), Words{"--json"});
    // Too few or too many operands fail with just the command's usage line.
    EXPECT_EQ(UsageFailure(kVerifyCommand, {}).message, "usage: kivpack verify FILE");
    EXPECT_EQ(UsageFailure(kCompressCommand, {"a", "b", "c"}).message,
              "usage: kivpack compress IN OUT");
    // Help wins over whatever else is wrong, but not after "--".
    for (size_t c = 0; c < kAllCommandCount; ++c) {
        // Help anywhere before "--" wins over an unknown option, whether that option comes before
        // it or after it.
        EXPECT_TRUE(Parse(*kAllCommands[c], {"--bogus", "-h"}).WantsHelp());
        EXPECT_TRUE(Parse(*kAllCommands[c], {"--help", "--bogus"}).WantsHelp());
    }
    EXPECT_EQ(Parse(kVerifyCommand, {"--", "--help"}).Positionals(), Words{"--help"});
}

// The options that a command's --help lists: the long names at the start of
// its "options:" lines.
std::set<std::string> HelpOptions(const CommandTable& command, std::string* text) {
    // The help goes to a temporary file and is read back line by line. The whole output also
    // accumulates in *text so that other checks can search it.
    std::FILE* f = std::tmpfile();
    PrintCommandHelp(command, f);
    std::rewind(f);
    char line[512];
    std::set<std::string> names;
    bool inOptions = false;
    while (std::fgets(line, sizeof line, f)) {
        std::string l = line;
        *text += l;
        // An "options:" line starts the section, and a blank line ends it.
        if (l == "options:\n") {
            inOptions = true;
        } else if (l == "\n") {
            inOptions = false;
        } else if (inOptions) {
            size_t at = l.find("--");
            size_t end = l.find_first_of("= \n", at);
            // Only a "--" within the first 8 columns counts, so a long name mentioned later in a
            // description is not picked up. The name ends at '=', a blank or the newline.
            if (at != std::string::npos && at < 8) {
                names.insert(l.substr(at, end - at));
            }
        }
    }
    std::fclose(f);
    return names;
}

TEST(Options, HelpListsExactlyTheTable) {
    for (size_t c = 0; c < kAllCommandCount; ++c) {
        const CommandTable& command = *kAllCommands[c];
        std::string text;
        // The long names the help lists must equal the table exactly, each short name must appear
        // as "  -x, --name", and the output must start with the usage line.
        std::set<std::string> listed = HelpOptions(command, &text);
        std::set<std::string> table;
        for (size_t i = 0; i < command.optionCount; ++i) {
            table.insert(command.options[i].name);
            if (command.options[i].shortName) {
                EXPECT_NE(text.find(std::string("  ") + command.options[i].shortName + ", " +
                                    command.options[i].name),
                          std::string::npos)
                    << command.name;
            }
        }
        EXPECT_EQ(listed, table) << command.name << ":\n" << text;
        EXPECT_EQ(text.find(std::string("usage: kivpack ") + command.name + " "), 0u) << text;
    }
}

}  // namespace
