// The command table of every kivpack command: adding an option to a command
// is one line in option_tables.cpp, which gives it its parsing and its help.
#ifndef KIV_TOOLS_KIVPACK_OPTION_TABLES_H
#define KIV_TOOLS_KIVPACK_OPTION_TABLES_H

#include <cstddef>

#include "tools/kivpack/options.h"

namespace kivpack {

extern const CommandTable kBuildCommand;
extern const CommandTable kListCommand;
extern const CommandTable kExtractCommand;
extern const CommandTable kVerifyCommand;
extern const CommandTable kCompressCommand;
extern const CommandTable kExpandCommand;

// Every command, in the order `kivpack --help` lists them.
extern const CommandTable* const kAllCommands[];
extern const size_t kAllCommandCount;

}  // namespace kivpack

#endif
